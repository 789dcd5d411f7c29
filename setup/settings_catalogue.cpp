#include "setup/settings_catalogue.h"

#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "setup/exit_status.h"
#include "setup/file_search.h"
#include "setup/parsers.h"
#include "setup/setup_file.h"
#include "setup/text_pieces.h"

// The one instance of each: the defaults of their initialisers are in force before the
// program starts, the computed ones follow at the first reset.
Settings SettingsStore::value;
HwSettings HwSettingsStore::value;

// The catalogue's own, writable names for the instances.
struct SettingsCatalogue {
    static constexpr Settings &settings = SettingsStore::value;
    static constexpr HwSettings &hw_settings = HwSettingsStore::value;
};

Settings &settings_for_tests() {
    return SettingsStore::value;
}

HwSettings &hw_settings_for_tests() {
    return HwSettingsStore::value;
}

namespace {

constexpr Settings &the_settings = SettingsCatalogue::settings;
constexpr HwSettings &the_hw_settings = SettingsCatalogue::hw_settings;

constexpr double FREQ_STEP_DIVISIONS = 10.0; // the screen is ten divisions wide
constexpr double FREQ_STEPS_PER_SCREEN = 100.0;
constexpr double UNLIMITED = std::numeric_limits<double>::infinity();
// "%f" of the largest double has 309 digits before the point.
constexpr int NUMBER_BUF = 400;
// A value typed at a prompt: the prompt line holds at most 70 characters.
constexpr int TYPED_BUF = 81;

void compute_freq_step() {
    the_settings.freq_step =
        the_settings.span * FREQ_STEP_DIVISIONS / FREQ_STEPS_PER_SCREEN / the_settings.ext_mult;
}

void compute_fbreak_hi() {
    the_settings.fbreak_hi = FBREAK_HI_OF_FREF * the_hw_settings.fref;
}

int derive_logsweep(bool) {
    the_settings.logsweep =
        the_settings.decades > 0.0 && the_settings.decades <= MAX_DECADES ? 1 : 0;
    return 0;
}

int derive_linear(bool) {
    the_settings.linear = 0;
    if (the_settings.dBperdiv < LIN_DISPLAY_BELOW) {
        the_settings.dBperdiv = LIN_DB_PER_DIV;
        the_settings.linear = 1;
    } else if (the_settings.dBperdiv >= MAX_DB_PER_DIV) {
        the_settings.dBperdiv = MAX_DB_PER_DIV;
    }
    return 0;
}

int derive_use_if(bool) {
    the_settings.use_if = std::fabs(the_settings.f_if) > MIN_IF ? 1 : 0;
    return 0;
}

// The correction table spreads over this range: an empty or reversed one is no range.
int derive_gencorr_range(bool) {
    if (the_settings.gencorr_max_f <= the_settings.gencorr_min_f) {
        the_settings.gencorr_min_f = Settings{}.gencorr_min_f;
        the_settings.gencorr_max_f = Settings{}.gencorr_max_f;
    }
    return 0;
}

int derive_lpt_control(bool) {
    the_hw_settings.lpt_control &= CONTROL_LINES;
    return 0;
}

// A file named in the setup file (a PATH_BUF buffer) is looked for in the places the setup
// file is (setup/file_search.h); where it is found the path is put in fname. False when it
// is found nowhere: fname stays as it was.
bool locate(char *fname) {
    char found[PATH_BUF];
    if (find_file(found, sizeof found, fname, file_opens) == FoundIn::nowhere) return false;
    std::snprintf(fname, PATH_BUF, "%s", found);
    return true;
}

int derive_det_cal(bool given) {
    if (!given || locate(the_settings.det_cal_fname)) return 0;
    std::printf("ERROR: cannot find '%s'.\n", the_settings.det_cal_fname);
    std::fflush(stdout);
    return EXIT_FATAL_STARTUP;
}

// Not found anywhere: the zero-line calibration may create it later under this name.
int derive_gen_cal(bool given) {
    if (given) locate(the_settings.gen_cal_fname);
    return 0;
}

// Looked for like a calibration file; one found nowhere is refused when it is read.
int derive_limit_file(bool given) {
    if (given) locate(the_settings.limit_fname);
    return 0;
}

// "max" or "min" turn the hold trace on; anything else is "off".
int derive_hold(bool) {
    if (std::strcmp(the_settings.hold, "max") == 0)
        the_settings.hold_mode = HOLD_MAX;
    else if (std::strcmp(the_settings.hold, "min") == 0)
        the_settings.hold_mode = HOLD_MIN;
    else
        the_settings.hold_mode = HOLD_OFF;
    if (the_settings.hold_mode == HOLD_OFF) std::snprintf(the_settings.hold, HOLD_BUF, "off");
    return 0;
}

} // namespace

// The rows in the order of loading: some defaults and rules follow settings read before.
const Setting settings_catalogue[] = {
    // Run-time state set by the rules of the settings below or changed only by commands.
    {.key = nullptr, .parser = Parser::i, .i = &the_settings.logsweep},
    {.key = nullptr, .parser = Parser::i, .i = &the_settings.linear},
    {.key = nullptr, .parser = Parser::i, .i = &the_settings.use_if},
    {.key = nullptr,
     .parser = Parser::f,
     .d = &the_settings.mVperdiv,
     .rule = Rule::clamp,
     .lo = MIN_MV_PER_DIV,
     .hi = UNLIMITED},
    {.key = nullptr,
     .parser = Parser::f,
     .d = &the_settings.mVoffset,
     .rule = Rule::clamp,
     .lo = -MV_OFFSET_LIMIT,
     .hi = MV_OFFSET_LIMIT},
    {.key = nullptr, .parser = Parser::i, .i = &the_settings.skip_points},
    {.key = nullptr, .parser = Parser::i, .i = &the_settings.do_BW},

    // Where the instrument is reached, read before anything touches the port.
    {.key = "port_driver",
     .parser = Parser::t,
     .t = the_hw_settings.port_driver,
     .t_size = PORT_DRIVER_BUF,
     .rule = Rule::nonempty,
     .port = true},
    {.key = "port_log",
     .parser = Parser::t,
     .t = the_hw_settings.port_log_fname,
     .t_size = PATH_BUF,
     .rule = Rule::nonempty,
     .port = true},
    {.key = "port_log_max_mb",
     .parser = Parser::i,
     .i = &the_hw_settings.port_log_max_mb,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_PORT_LOG_MB,
     .port = true},
    {.key = "ftdi_device",
     .parser = Parser::t,
     .t = the_hw_settings.ftdi_device,
     .t_size = FTDI_DEVICE_BUF,
     .rule = Rule::nonempty,
     .port = true},
    {.key = "ftdi_clock_hz",
     .parser = Parser::i,
     .i = &the_hw_settings.ftdi_clock_hz,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_FTDI_CLOCK_HZ,
     .port = true},
    {.key = "ftdi_latency_us",
     .parser = Parser::i,
     .i = &the_hw_settings.ftdi_latency_us,
     .rule = Rule::accept,
     .lo = 0,
     .hi = MAX_FTDI_LATENCY_US,
     .port = true},
    {.key = "classic", .parser = Parser::i, .i = &the_settings.classic},
    {.key = nullptr, .parser = Parser::i, .i = &the_settings.hold_mode},
    {.key = "hold",
     .parser = Parser::t,
     .t = the_settings.hold,
     .t_size = HOLD_BUF,
     .derive = derive_hold},
    {.key = "average",
     .parser = Parser::i,
     .i = &the_settings.average,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_AVERAGE},
    // Any number is taken: the sweep refuses one that names no memory, and says why.
    {.key = "normalize", .parser = Parser::i, .i = &the_settings.normalize},
    {.key = "filter_analysis",
     .parser = Parser::i,
     .i = &the_settings.filter_analysis,
     .rule = Rule::accept,
     .lo = FILTER_OFF,
     .hi = FILTER_NOTCH},
    {.key = "band_search",
     .parser = Parser::i,
     .i = &the_settings.band_search,
     .rule = Rule::clamp,
     .lo = 0,
     .hi = 1},
    {.key = "scpi_port",
     .parser = Parser::i,
     .i = &the_settings.scpi_port,
     .rule = Rule::accept,
     .lo = 0,
     .hi = MAX_TCP_PORT},
    {.key = "scpi_bind",
     .parser = Parser::t,
     .t = the_settings.scpi_bind,
     .t_size = SCPI_BIND_BUF,
     .rule = Rule::nonempty},

    // Sweep
    {.key = "center",
     .parser = Parser::f,
     .d = &the_settings.center,
     .rule = Rule::clamp,
     .lo = -MAX_FREQ_KHZ,
     .hi = MAX_FREQ_KHZ,
     .at_exit = true},
    {.key = "span",
     .parser = Parser::f,
     .d = &the_settings.span,
     .rule = Rule::clamp,
     .lo = -MAX_FREQ_KHZ,
     .hi = MAX_FREQ_KHZ,
     .at_exit = true},
    {.key = "decades",
     .parser = Parser::f,
     .d = &the_settings.decades,
     .rule = Rule::clamp,
     .lo = -DECADES_LIMIT,
     .hi = DECADES_LIMIT,
     .derive = derive_logsweep,
     .at_exit = true,
     .write_format = "%f"},
    {.key = "ext_mult",
     .parser = Parser::f,
     .d = &the_settings.ext_mult,
     .rule = Rule::clamp,
     .lo = MIN_EXT_MULT,
     .hi = MAX_EXT_MULT,
     .write_format = "%f"},
    {.key = nullptr,
     .parser = Parser::f,
     .d = &the_settings.freq_step,
     .computed_default = compute_freq_step},
    // fref must be above 0: the tuning word divides by it.
    {.key = "fref",
     .parser = Parser::f,
     .d = &the_hw_settings.fref,
     .rule = Rule::accept,
     .lo = DBL_MIN,
     .hi = UNLIMITED},
    {.key = "fofs",
     .parser = Parser::f,
     .d = &the_settings.fofs,
     .rule = Rule::clamp,
     .lo = -MAX_FREQ_KHZ,
     .hi = MAX_FREQ_KHZ,
     .write_format = "%f"},
    {.key = "f_if", .parser = Parser::f, .d = &the_settings.f_if, .derive = derive_use_if},
    {.key = "fbreak_lo", .parser = Parser::f, .d = &the_settings.fbreak_lo},
    {.key = "fbreak_hi",
     .parser = Parser::f,
     .d = &the_settings.fbreak_hi,
     .computed_default = compute_fbreak_hi},

    // Level and measurement
    {.key = "emphasis_dB",
     .parser = Parser::f,
     .d = &the_settings.emphasis_dB,
     .rule = Rule::clamp,
     .lo = -DB_VALUE_LIMIT,
     .hi = DB_VALUE_LIMIT,
     .write_format = "%f"},
    {.key = "emphasis_f0", .parser = Parser::f, .d = &the_settings.emphasis_f0},
    {.key = "do_emphasis", .parser = Parser::i, .i = &the_settings.do_emphasis},
    {.key = "refline",
     .parser = Parser::f,
     .d = &the_settings.refline,
     .rule = Rule::clamp,
     .lo = -REFLINE_LIMIT,
     .hi = REFLINE_LIMIT,
     .at_exit = true},
    {.key = "ext_atten",
     .parser = Parser::f,
     .d = &the_settings.ext_atten,
     .rule = Rule::clamp,
     .lo = -DB_VALUE_LIMIT,
     .hi = DB_VALUE_LIMIT,
     .write_format = "%f"},
    {.key = "dBperdiv",
     .parser = Parser::f,
     .d = &the_settings.dBperdiv,
     .derive = derive_linear,
     .write_format = "%f"},
    {.key = "Cpar",
     .parser = Parser::f,
     .d = &the_settings.Cpar,
     .rule = Rule::clamp,
     .lo = 0.0,
     .hi = MAX_CPAR,
     .write_format = "%f"},
    {.key = "BW_min", .parser = Parser::i, .i = &the_settings.BW_min},
    // A missing title is the empty title; the screen holds 80 characters of it.
    {.key = "title",
     .parser = Parser::t,
     .t = the_settings.title,
     .t_size = TITLE_BUF,
     .write_format = "%s"},
    {.key = "ref_label",
     .parser = Parser::t,
     .t = the_settings.ref_label,
     .t_size = REF_LABEL_BUF,
     .rule = Rule::nonempty},
    {.key = "wide_dots", .parser = Parser::i, .i = &the_settings.wide_dots},
    {.key = "lpt_control",
     .parser = Parser::h,
     .i = &the_hw_settings.lpt_control,
     .derive = derive_lpt_control},

    {.key = "det_cal",
     .parser = Parser::t,
     .t = the_settings.det_cal_fname,
     .t_size = PATH_BUF,
     .rule = Rule::nonempty,
     .derive = derive_det_cal},
    {.key = "AD_gain_trim", .parser = Parser::f, .d = &the_settings.AD_gain_trim},
    {.key = "AD_offset_trim", .parser = Parser::f, .d = &the_settings.AD_offset_trim},
    {.key = "ADC_mode", .parser = Parser::i, .i = &the_settings.ADC_mode},
    {.key = "gen_cal",
     .parser = Parser::t,
     .t = the_settings.gen_cal_fname,
     .t_size = PATH_BUF,
     .rule = Rule::nonempty,
     .derive = derive_gen_cal},

    {.key = "do_sinx", .parser = Parser::i, .i = &the_settings.do_sinx},
    {.key = "do_gencorr", .parser = Parser::i, .i = &the_settings.do_gencorr},
    {.key = "gencorr_disable", .parser = Parser::i, .i = &the_settings.gencorr_disable},
    {.key = "gencorr_min_f", .parser = Parser::f, .d = &the_settings.gencorr_min_f},
    {.key = "gencorr_max_f",
     .parser = Parser::f,
     .d = &the_settings.gencorr_max_f,
     .derive = derive_gencorr_range},
    {.key = "frac_adc", .parser = Parser::i, .i = &the_settings.frac_adc},
    // Each level is the mean of wait_states + 1 conversions: never a count of 0 or less.
    {.key = "wait_states",
     .parser = Parser::i,
     .i = &the_settings.wait_states,
     .rule = Rule::clamp,
     .lo = 0,
     .hi = MAX_WAIT_STATES,
     .write_format = "%d"},
    {.key = "AD_idle_cycles", .parser = Parser::i, .i = &the_hw_settings.AD_idle_cycles},
    {.key = "bmp_xsize",
     .parser = Parser::i,
     .l = &the_settings.bmp_xsize,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_BMP_XSIZE},
    {.key = "bmp_ysize",
     .parser = Parser::i,
     .l = &the_settings.bmp_ysize,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_BMP_YSIZE},
    {.key = "color_bmp", .parser = Parser::i, .i = &the_settings.color_bmp},
    // 0: the setup file names no port, and the one the port search finds is used. A typed
    // address may also be decimal ("888" is 0x378).
    {.key = "lpt_base",
     .parser = Parser::x,
     .typed = Parser::h,
     .i = &the_hw_settings.lpt_base,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_PORT_BASE,
     .write_format = "%x",
     .port = true},
    // Hexadecimal like lpt_base; no command and no exit write touches it.
    {.key = "direct_allow",
     .parser = Parser::x,
     .i = &the_hw_settings.direct_allow,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_PORT_BASE,
     .port = true},
    {.key = "trace_labels", .parser = Parser::i, .i = &the_settings.trace_labels},
    {.key = "savetrace_fname",
     .parser = Parser::t,
     .t = the_settings.savetrace_fname,
     .t_size = PATH_BUF,
     .rule = Rule::nonempty},
    {.key = "do_save_traces", .parser = Parser::i, .i = &the_settings.do_save_traces},
    // Read at start-up, where a mask that cannot be read is fatal.
    {.key = "limit_file",
     .parser = Parser::t,
     .t = the_settings.limit_fname,
     .t_size = PATH_BUF,
     .rule = Rule::nonempty,
     .derive = derive_limit_file},

    // DDS and PLLs
    {.key = "DDS_load_bits",
     .parser = Parser::i,
     .i = &the_hw_settings.DDS_load_bits,
     .rule = Rule::accept,
     .lo = 1,
     .hi = MAX_DDS_LOAD_BITS},
    {.key = "DDS_MSB_first", .parser = Parser::i, .i = &the_hw_settings.DDS_MSB_first},
    {.key = "do_PLL", .parser = Parser::i, .i = &the_hw_settings.do_PLL},
    {.key = "PLL_U_type", .parser = Parser::i, .i = &the_hw_settings.PLL_U_type},
    {.key = "PLL_R", .parser = Parser::l, .l = &the_hw_settings.PLL_R},
    {.key = "PLL_xtal", .parser = Parser::f, .d = &the_hw_settings.PLL_xtal},
    {.key = "PLL_invert_EN", .parser = Parser::i, .i = &the_hw_settings.PLL_invert_EN},
    {.key = "PLL_settle", .parser = Parser::i, .i = &the_hw_settings.PLL_settle},
    {.key = "do_aux_PLL", .parser = Parser::i, .i = &the_hw_settings.do_aux_PLL},
    {.key = "aux_PLL_U_type", .parser = Parser::i, .i = &the_hw_settings.aux_PLL_U_type},
    {.key = "aux_PLL_R", .parser = Parser::l, .l = &the_hw_settings.aux_PLL_R},
    {.key = "aux_PLL_N", .parser = Parser::l, .l = &the_hw_settings.aux_PLL_N},
    {.key = "aux_PLL_invert_EN", .parser = Parser::i, .i = &the_hw_settings.aux_PLL_invert_EN},
    {.key = "aux_PLL_track", .parser = Parser::i, .i = &the_hw_settings.aux_PLL_track},
    {.key = "track_offset_N", .parser = Parser::i, .i = &the_hw_settings.track_offset_N},
    {.key = "track_offset_alternate",
     .parser = Parser::i,
     .i = &the_hw_settings.track_offset_alternate},
};
const size_t settings_catalogue_size = sizeof settings_catalogue / sizeof settings_catalogue[0];

namespace {

// The rows point into the instances this file owns, which are not const: only the catalogue
// writes through them.
template <class T> T *writable(const T *member) {
    return const_cast<T *>(member);
}

const void *variable_of(const Setting &row) {
    if (row.d != nullptr) return row.d;
    if (row.i != nullptr) return row.i;
    if (row.l != nullptr) return row.l;
    return row.t;
}

double number_of(const Setting &row) {
    if (row.d != nullptr) return *row.d;
    if (row.i != nullptr) return *row.i;
    return static_cast<double>(*row.l);
}

void set_number(const Setting &row, double v) {
    if (row.d != nullptr)
        *writable(row.d) = v;
    else if (row.i != nullptr)
        *writable(row.i) = static_cast<int>(v);
    else
        *writable(row.l) = static_cast<long>(v);
}

void set_text(const Setting &row, const char *text) {
    std::snprintf(writable(row.t), row.t_size, "%s", text);
}

// Parses text into the row's variable with parser; text that holds no value leaves it as
// it was. False when a text setting was left so. text may be changed (read_f puts the
// decimal point in place of a unit letter).
bool parse_into(const Setting &row, Parser parser, char *text) {
    if (row.t != nullptr) {
        if (row.rule == Rule::nonempty && text[0] == '\0') return false;
        set_text(row, text);
        return true;
    }
    switch (parser) {
    case Parser::f: {
        double v = number_of(row);
        if (read_f(&v, text) != 0 && std::isfinite(v)) set_number(row, v);
        break;
    }
    case Parser::i:
    case Parser::h: {
        int v = static_cast<int>(number_of(row));
        if (parser == Parser::i)
            read_i(&v, text);
        else
            read_hex(&v, text);
        set_number(row, v);
        break;
    }
    case Parser::l:
        read_hexl(writable(row.l), text);
        break;
    case Parser::x: {
        // The digits "%x" takes; a number beyond an int is left alone, as "%x" of it (and
        // its conversion to the int) would be undefined.
        char *end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(text, &end, 16);
        if (end != text && errno == 0 &&
            v <= static_cast<unsigned long>(std::numeric_limits<int>::max()))
            set_number(row, static_cast<double>(v));
        break;
    }
    case Parser::t:
    case Parser::as_loaded:
        break;
    }
    return true;
}

// The row's rule on the value just parsed; before is the value it replaced.
void apply_rule(const Setting &row, double before) {
    if (row.t != nullptr) return;
    const double v = number_of(row);
    switch (row.rule) {
    case Rule::clamp:
        if (v < row.lo) set_number(row, row.lo);
        if (v > row.hi) set_number(row, row.hi);
        break;
    case Rule::accept:
        if (!(v >= row.lo && v <= row.hi)) set_number(row, before);
        break;
    case Rule::none:
    case Rule::nonempty:
        break;
    }
}

// Reads text into the row as the loader and the prompts do. Returns 0 or a fatal status.
int take_value(const Setting &row, Parser parser, char *text) {
    const double before = row.t != nullptr ? 0 : number_of(row);
    const bool given = parse_into(row, parser, text);
    if (given) apply_rule(row, before);
    return row.derive != nullptr ? row.derive(given) : 0;
}

// text (NUMBER_BUF bytes) = the row's value in format.
void format_value(const Setting &row, const char *format, char *text) {
    if (row.t != nullptr)
        std::snprintf(text, NUMBER_BUF, format, row.t);
    else if (row.d != nullptr)
        std::snprintf(text, NUMBER_BUF, format, *row.d);
    else if (row.i != nullptr)
        std::snprintf(text, NUMBER_BUF, format, *row.i);
    else
        std::snprintf(text, NUMBER_BUF, format, *row.l);
}

void write_value(const Setting &row, const char *format) {
    char text[NUMBER_BUF];
    format_value(row, format, text);
    update_set_string(row.key, text);
}

// The computed defaults and the derived register widths are in force before anything else
// runs, as the initialisers' defaults are.
const bool defaults_in_force = (reset_settings(), true);

} // namespace

void reset_settings() {
    the_settings = Settings{};
    the_hw_settings = HwSettings{};
    for (const Setting &row : settings_catalogue)
        if (row.computed_default != nullptr) row.computed_default();
    derive_pll_registers();
}

namespace {

int rows_from_file(bool port_only) {
    setup_file_too_long = false;
    for (const Setting &row : settings_catalogue) {
        if (port_only && !row.port) continue;
        if (row.computed_default != nullptr) row.computed_default();
        if (row.key == nullptr) continue;
        int status = take_value(row, row.parser, get_set_string(row.key));
        if (status != 0) return status;
        if (setup_file_too_long) {
            std::printf("Fatal error: setup file '%s' is too long (more than %ld bytes of "
                        "settings).\n",
                        SET_FNAME, MAX_SETUP_FILE_BYTES);
            std::fflush(stdout);
            return EXIT_FATAL_STARTUP;
        }
    }
    if (!port_only) derive_pll_registers();
    return 0;
}

// One reading of the setup file serves every row's lookup.
int load_rows(bool port_only) {
    setup_file_hold();
    const int status = rows_from_file(port_only);
    setup_file_release();
    return status;
}

} // namespace

int load_settings() {
    return load_rows(false);
}

int load_port_settings() {
    return load_rows(true);
}

const Setting *find_setting(const char *key) {
    for (const Setting &row : settings_catalogue)
        if (row.key != nullptr && std::strcmp(row.key, key) == 0) return &row;
    return nullptr;
}

const Setting *setting_of(const void *variable) {
    for (const Setting &row : settings_catalogue)
        if (variable_of(row) == variable) return &row;
    return nullptr;
}

namespace {

// The rule of the row of variable on value; a variable without a row takes nothing.
template <class T> void set_number_setting(const T *variable, T value) {
    const Setting *row = setting_of(variable);
    if (row == nullptr) return;
    const double before = number_of(*row);
    set_number(*row, value);
    apply_rule(*row, before);
}

} // namespace

void set_setting(const double *variable, double value) {
    set_number_setting(variable, value);
}

void set_setting(const int *variable, int value) {
    set_number_setting(variable, value);
}

void set_setting_as_is(const double *variable, double value) {
    const Setting *row = setting_of(variable);
    if (row != nullptr) set_number(*row, value);
}

void enter_setting(const Setting &row, const char *text, bool rewrite) {
    char copy[TYPED_BUF];
    std::snprintf(copy, sizeof copy, "%s", text);
    take_value(row, row.typed == Parser::as_loaded ? row.parser : row.typed, copy);
    if (rewrite && row.write_format != nullptr && row.key != nullptr)
        write_value(row, row.write_format);
}

namespace {
double loaded_numbers[sizeof settings_catalogue / sizeof settings_catalogue[0]];
} // namespace

void keep_loaded_settings() {
    for (size_t r = 0; r < settings_catalogue_size; r++)
        if (settings_catalogue[r].t == nullptr)
            loaded_numbers[r] = number_of(settings_catalogue[r]);
}

void restore_loaded_settings() {
    for (size_t r = 0; r < settings_catalogue_size; r++)
        if (settings_catalogue[r].t == nullptr)
            set_number(settings_catalogue[r], loaded_numbers[r]);
}

void write_back_settings() {
    // All in one rewrite: a run killed while it ends leaves the setup file either as it
    // was or with every value of this exit.
    std::vector<std::array<char, NUMBER_BUF>> texts;
    for (const Setting &row : settings_catalogue) {
        if (!row.at_exit) continue;
        texts.emplace_back();
        format_value(row, "%f", texts.back().data());
    }
    std::vector<SetValue> values;
    size_t next = 0;
    for (const Setting &row : settings_catalogue)
        if (row.at_exit) values.push_back({row.key, texts[next++].data()});
    update_set_strings(values.data(), values.size());
}
