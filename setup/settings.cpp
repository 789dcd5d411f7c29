#include "setup/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/hw_settings.h"
#include "setup/setting_keys.h"
#include "setup/setup_file.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"

double center = 10000.0;
double span = 2000.0;
double decades = 0.0;
double ext_mult = 1.0;
double fofs = 0.0;
double fbreak_lo = 0.0;
double fbreak_hi = 0.425 * 50000.0;

double refline = -10.0;
double dBperdiv = 10.0;
double ext_atten = 0.0;
double f_if = 0.0;
double emphasis_dB = 0.0;
double emphasis_f0 = 1.0;
int do_emphasis = 0;
int do_sinx = 1;
int do_gencorr = 0;
int gencorr_disable = 0;
double gencorr_min_f = 50.0;
double gencorr_max_f = 25000.0;
double AD_gain_trim = 1.0;
double AD_offset_trim = 0.0;
int ADC_mode = 0;
int wait_states = 0;
int frac_adc = 1;

char title[TITLE_BUF] = "";
char ref_label[REF_LABEL_BUF] = "dBm";
double Cpar = 0.0;
int BW_min = 0;
int wide_dots = 0;
int trace_labels = 0;
long bmp_xsize = 640;
long bmp_ysize = 480;
int color_bmp = 0;

char det_cal_fname[PATH_BUF] = "trolmdet.cal";
char gen_cal_fname[PATH_BUF] = "trolmgen.zer";
char savetrace_fname[PATH_BUF] = "traces.sav";
int do_save_traces = 1;

double freq_step = 2000.0 * 10 / 100;
int logsweep = 0;
int linear = 0;
int use_if = 0;
double mVperdiv = 500.0;
double mVoffset = 0.0;

int skip_points = 0;
int do_BW = 0;

namespace {

constexpr double DEFAULT_CENTER = 10000.0;
constexpr double DEFAULT_SPAN = 2000.0;
constexpr double MAX_DECADES = 5.0;
constexpr double MIN_EXT_MULT = 1.0;
constexpr double FREQ_STEP_DIVISIONS = 10.0; // the screen is ten divisions wide
constexpr double FREQ_STEPS_PER_SCREEN = 100.0;
constexpr double FBREAK_HI_OF_FREF = 0.425; // the DDS output is unusable above this
constexpr double DEFAULT_REFLINE = -10.0;
constexpr double MAX_REFLINE = 80.0;
constexpr double DEFAULT_DB_PER_DIV = 10.0;
constexpr double MIN_LOG_DB_PER_DIV = 0.2;
constexpr double LINEAR_DB_PER_DIV = 0.1;
constexpr double MAX_DB_PER_DIV = 20.0;
constexpr double MIN_IF = 1.0;
constexpr double DEFAULT_EMPHASIS_F0 = 1.0;
constexpr double DEFAULT_GENCORR_MIN_F = 50.0;
constexpr double DEFAULT_GENCORR_MAX_F = 25000.0;
constexpr int MAX_WAIT_STATES = 3000;
constexpr double MAX_CPAR = 10000.0;
constexpr long DEFAULT_BMP_XSIZE = 640;
constexpr long DEFAULT_BMP_YSIZE = 480;
constexpr double DEFAULT_MV_PER_DIV = 500.0;
constexpr const char *DEFAULT_REF_LABEL = "dBm";
constexpr const char *DEFAULT_DET_CAL = "trolmdet.cal";
constexpr const char *DEFAULT_GEN_CAL = "trolmgen.zer";
constexpr const char *DEFAULT_SAVETRACE = "traces.sav";
constexpr const char *NUMBER_FORMAT = "%f";
// "%f" of the largest double has 309 digits before the point.
constexpr int NUMBER_BUF = 400;

void clamp(double *v, double lo, double hi) {
    if (*v < lo) *v = lo;
    if (*v > hi) *v = hi;
}

// Copies src into a text setting of size bytes, cut to what the screen layout holds.
void copy_text(char *dst, size_t size, const char *src) {
    std::snprintf(dst, size, "%s", src);
}

// A file name setting: the value when it is not empty. Names are never cut: the lookup's
// value always fits a path buffer.
void load_name(const char *key, char *target) {
    const char *value = get_set_string(key);
    if (value[0] != '\0') copy_text(target, PATH_BUF, value);
}

// A calibration file named in the setup file is looked for as written, then in the
// program's directory. True when found; found holds the path to use.
bool locate(const char *name, char *found) {
    if (file_opens(name)) {
        copy_text(found, PATH_BUF, name);
        return true;
    }
    char joined[PATH_BUF];
    if (join_path(joined, sizeof joined, prefix, name) && file_opens(joined)) {
        copy_text(found, PATH_BUF, joined);
        return true;
    }
    return false;
}

void set_defaults() {
    // The port search runs first, before any key is read: it gives lpt_base its default.
    set_hw_defaults();

    center = DEFAULT_CENTER;
    span = DEFAULT_SPAN;
    decades = 0.0;
    ext_mult = MIN_EXT_MULT;
    fofs = 0.0;
    fbreak_lo = 0.0;
    fbreak_hi = FBREAK_HI_OF_FREF * fref;

    refline = DEFAULT_REFLINE;
    dBperdiv = DEFAULT_DB_PER_DIV;
    ext_atten = 0.0;
    f_if = 0.0;
    emphasis_dB = 0.0;
    emphasis_f0 = DEFAULT_EMPHASIS_F0;
    do_emphasis = 0;
    do_sinx = 1;
    do_gencorr = 0;
    gencorr_disable = 0;
    gencorr_min_f = DEFAULT_GENCORR_MIN_F;
    gencorr_max_f = DEFAULT_GENCORR_MAX_F;
    AD_gain_trim = 1.0;
    AD_offset_trim = 0.0;
    ADC_mode = 0;
    wait_states = 0;
    frac_adc = 1;

    title[0] = '\0';
    copy_text(ref_label, REF_LABEL_BUF, DEFAULT_REF_LABEL);
    Cpar = 0.0;
    BW_min = 0;
    wide_dots = 0;
    trace_labels = 0;
    bmp_xsize = DEFAULT_BMP_XSIZE;
    bmp_ysize = DEFAULT_BMP_YSIZE;
    color_bmp = 0;

    copy_text(det_cal_fname, PATH_BUF, DEFAULT_DET_CAL);
    copy_text(gen_cal_fname, PATH_BUF, DEFAULT_GEN_CAL);
    copy_text(savetrace_fname, PATH_BUF, DEFAULT_SAVETRACE);
    do_save_traces = 1;

    freq_step = DEFAULT_SPAN * FREQ_STEP_DIVISIONS / FREQ_STEPS_PER_SCREEN;
    logsweep = 0;
    linear = 0;
    use_if = 0;
    mVperdiv = DEFAULT_MV_PER_DIV;
    mVoffset = 0.0;
    skip_points = 0;
    do_BW = 0;
}

void read_sweep_and_level_settings() {
    load_f("center", &center);
    load_f("span", &span);
    load_f("decades", &decades);
    logsweep = decades > 0.0 && decades <= MAX_DECADES ? 1 : 0;
    load_f("ext_mult", &ext_mult);
    if (ext_mult < MIN_EXT_MULT) ext_mult = MIN_EXT_MULT;
    freq_step = span * FREQ_STEP_DIVISIONS / FREQ_STEPS_PER_SCREEN / ext_mult;

    read_fref();
    fbreak_hi = FBREAK_HI_OF_FREF * fref;
    fbreak_lo = 0.0;

    load_f("fofs", &fofs);
    load_f("f_if", &f_if);
    if (std::fabs(f_if) > MIN_IF) use_if = 1;
    load_f("fbreak_lo", &fbreak_lo);
    load_f("fbreak_hi", &fbreak_hi);
    load_f("emphasis_dB", &emphasis_dB);
    load_f("emphasis_f0", &emphasis_f0);
    load_i("do_emphasis", &do_emphasis);
    load_f("refline", &refline);
    clamp(&refline, -MAX_REFLINE, MAX_REFLINE);
    load_f("ext_atten", &ext_atten);
    load_f("dBperdiv", &dBperdiv);
    if (dBperdiv < MIN_LOG_DB_PER_DIV) {
        dBperdiv = LINEAR_DB_PER_DIV;
        linear = 1;
    } else if (dBperdiv >= MAX_DB_PER_DIV) {
        dBperdiv = MAX_DB_PER_DIV;
    }
    load_f("Cpar", &Cpar);
    clamp(&Cpar, 0.0, MAX_CPAR);
    load_i("BW_min", &BW_min);
    // A missing title is the empty title; the screen holds 80 characters of it.
    copy_text(title, TITLE_BUF, get_set_string("title"));
    const char *label = get_set_string("ref_label");
    if (label[0] != '\0') copy_text(ref_label, REF_LABEL_BUF, label);
    load_i("wide_dots", &wide_dots);
    read_lpt_control();
}

void find_det_cal() {
    const char *value = get_set_string("det_cal");
    if (value[0] == '\0') return;
    char name[PATH_BUF];
    copy_text(name, sizeof name, value);
    if (!locate(name, det_cal_fname)) {
        std::printf("ERROR: cannot find '%s'.\n", name);
        std::fflush(stdout);
        std::exit(0);
    }
}

void find_gen_cal() {
    const char *value = get_set_string("gen_cal");
    if (value[0] == '\0') return;
    char name[PATH_BUF];
    copy_text(name, sizeof name, value);
    // Not found anywhere: the zero-line calibration may create it later under this name.
    if (!locate(name, gen_cal_fname)) copy_text(gen_cal_fname, PATH_BUF, name);
}

void read_measurement_and_output_settings() {
    load_i("do_sinx", &do_sinx);
    load_i("do_gencorr", &do_gencorr);
    load_i("gencorr_disable", &gencorr_disable);
    load_f("gencorr_min_f", &gencorr_min_f);
    load_f("gencorr_max_f", &gencorr_max_f);
    // The correction table spreads over this range: an empty or reversed one is no range.
    if (gencorr_max_f <= gencorr_min_f) {
        gencorr_min_f = DEFAULT_GENCORR_MIN_F;
        gencorr_max_f = DEFAULT_GENCORR_MAX_F;
    }
    load_i("frac_adc", &frac_adc);
    // Each level is the mean of wait_states + 1 conversions: never a count of 0 or less.
    load_i("wait_states", &wait_states);
    if (wait_states < 0) wait_states = 0;
    if (wait_states > MAX_WAIT_STATES) wait_states = MAX_WAIT_STATES;
    read_AD_idle_cycles();

    // The dump sizes are read as ints and taken only when they fit the screen.
    int size = 0;
    load_i("bmp_xsize", &size);
    if (size >= 1 && size <= DEFAULT_BMP_XSIZE) bmp_xsize = size;
    size = 0;
    load_i("bmp_ysize", &size);
    if (size >= 1 && size <= DEFAULT_BMP_YSIZE) bmp_ysize = size;
    load_i("color_bmp", &color_bmp);

    read_lpt_base_and_control_output();
    load_i("trace_labels", &trace_labels);
    load_name("savetrace_fname", savetrace_fname);
    load_i("do_save_traces", &do_save_traces);
}

} // namespace

int read_settings() {
    set_defaults();
    read_sweep_and_level_settings();
    find_det_cal();

    load_f("AD_gain_trim", &AD_gain_trim);
    load_f("AD_offset_trim", &AD_offset_trim);
    load_i("ADC_mode", &ADC_mode);
    find_gen_cal();

    read_measurement_and_output_settings();
    read_dds_pll_settings();

    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        blank_trace_mem(slot);
    if (do_save_traces != 0) read_traces();

    derive_pll_registers();
    load_fixed_pll_words();
    return 0;
}

void write_settings() {
    if (demo != 0) return;
    struct Saved {
        const char *key;
        const double *value;
    };
    const Saved saved[] = {
        {"center", &center}, {"span", &span}, {"refline", &refline}, {"decades", &decades}};
    char text[NUMBER_BUF];
    for (const Saved &s : saved) {
        std::snprintf(text, sizeof text, NUMBER_FORMAT, *s.value);
        update_set_string(s.key, text);
    }
    if (do_save_traces != 0) store_traces();
}
