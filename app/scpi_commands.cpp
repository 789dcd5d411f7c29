#include "app/scpi_commands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/remote_state.h"
#include "display/params_header.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/filter_analysis.h"
#include "sweep/limit_mask.h"
#include "sweep/log_sweep.h"
#include "sweep/markers.h"
#include "sweep/pass_hold.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"

namespace {

constexpr double HZ_PER_KHZ = 1000.0;
constexpr double DIVISIONS = 10.0; // the graticule's width, which SPAN gives whole
constexpr const char *SCPI_VERSION = "1999.0";
// The decades a logarithmic sweep takes when it is chosen without any.
constexpr double DEFAULT_LOG_DECADES = 3.0;
// The bits *SRE can set: the summary bit is the status byte's own.
constexpr int SRE_MASK = 0xFF & ~STB_MSS;
constexpr int REGISTER_MAX = 255;
// A value goes into its setting as text, like a typed one: fixed point, a micro-kHz apart.
constexpr int VALUE_BUF = 64;
constexpr int IDENTITY_BUF = 96;
constexpr int FLOAT_BYTES = 4;
// SCPI_NO_READING as an ASCII reply gives it.
constexpr const char *NO_READING_TEXT = "9.91E37";

struct Unit {
    const char *pattern;
    double factor;
};
constexpr Unit FREQUENCY_UNITS[] = {{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};

// ---- Parameters ----

bool param_count(ScpiSession *s, const ScpiUnit &u, int least, int most) {
    if (u.param_count < least) {
        session_error(s, SCPI_MISSING_PARAMETER);
        return false;
    }
    if (u.param_count > most) {
        session_error(s, SCPI_PARAMETER_NOT_ALLOWED);
        return false;
    }
    return true;
}

bool is_word(const ScpiParam &p, const char *pattern, int *suffix = nullptr) {
    if (p.kind != ParamKind::mnemonic) return false;
    const char *nodes[] = {p.text};
    int n = 1;
    if (!scpi_header_matches(pattern, nodes, 1, &n)) return false;
    if (suffix != nullptr) *suffix = n;
    return true;
}

// One parameter and nothing else.
const ScpiParam *single(ScpiSession *s, const ScpiUnit &u) {
    return param_count(s, u, 1, 1) ? &u.params[0] : nullptr;
}

bool boolean_param(ScpiSession *s, const ScpiUnit &u, bool *on) {
    const ScpiParam *p = single(s, u);
    if (p == nullptr) return false;
    if (p->kind == ParamKind::number && p->text[0] == 0 && (p->number == 0 || p->number == 1)) {
        *on = p->number != 0;
        return true;
    }
    if (is_word(*p, "ON") || is_word(*p, "OFF")) {
        *on = is_word(*p, "ON");
        return true;
    }
    session_error(s, p->kind == ParamKind::number ? SCPI_DATA_OUT_OF_RANGE : SCPI_DATA_TYPE_ERROR);
    return false;
}

// One parameter, a number (with or without a unit).
const ScpiParam *single_number(ScpiSession *s, const ScpiUnit &u) {
    const ScpiParam *p = single(s, u);
    if (p == nullptr || p->kind == ParamKind::number) return p;
    session_error(s, SCPI_DATA_TYPE_ERROR);
    return nullptr;
}

// A plain number without a unit.
bool number_param(ScpiSession *s, const ScpiUnit &u, double *v) {
    const ScpiParam *p = single_number(s, u);
    if (p == nullptr) return false;
    if (p->text[0] != 0) {
        session_error(s, SCPI_INVALID_SUFFIX);
        return false;
    }
    *v = p->number;
    return true;
}

// A frequency in Hz (HZ, KHZ, MHZ, GHZ suffixes), within 0 .. the program's limit; kHz out.
bool frequency_param(ScpiSession *s, const ScpiUnit &u, double *khz) {
    const ScpiParam *p = single_number(s, u);
    if (p == nullptr) return false;
    double factor = 1.0;
    if (p->text[0] != 0) {
        bool known = false;
        for (const Unit &unit : FREQUENCY_UNITS) {
            const char *nodes[] = {p->text};
            int n = 0;
            if (scpi_header_matches(unit.pattern, nodes, 1, &n)) {
                factor = unit.factor;
                known = true;
            }
        }
        if (!known) {
            session_error(s, SCPI_INVALID_SUFFIX);
            return false;
        }
    }
    const double f = p->number * factor / HZ_PER_KHZ;
    if (!(f >= 0 && f <= MAX_FREQ_KHZ)) {
        session_error(s, SCPI_DATA_OUT_OF_RANGE);
        return false;
    }
    *khz = f;
    return true;
}

// ---- Settings ----

// The value goes into the setting of variable by its catalogue row, as a typed value does;
// one outside the row's limits is refused.
bool set_value(ScpiSession *s, const void *variable, double v) {
    const Setting *row = setting_of(variable);
    if (row == nullptr) {
        session_error(s, SCPI_COMMAND_ERROR);
        return false;
    }
    if (row->rule == Rule::clamp || row->rule == Rule::accept) {
        if (!(v >= row->lo && v <= row->hi)) {
            session_error(s, SCPI_DATA_OUT_OF_RANGE);
            return false;
        }
    }
    char text[VALUE_BUF];
    std::snprintf(text, sizeof text, "%.6f", v);
    enter_setting(*row, text, false);
    return true;
}

// The ends of the sweep in kHz, as the sweep's grid lays them out.
void sweep_ends(double *start, double *stop) {
    if (settings.logsweep) {
        const LogGrid g = log_grid(SWEEP_POINTS);
        *start = g.lstart;
        *stop = g.lstart * std::pow(g.freq_mult, SWEEP_POINTS - 1);
        return;
    }
    *start = settings.center - DIVISIONS * settings.span / 2.0;
    *stop = settings.center + DIVISIONS * settings.span / 2.0;
}

// The sweep from start to stop (kHz): centre and span, or for the logarithmic sweep
// centre and decades laid out as its grid lays them.
void set_ends(ScpiSession *s, double start, double stop) {
    if (stop < start) stop = start;
    if (settings.logsweep) {
        if (!(start > 0)) {
            session_error(s, SCPI_DATA_OUT_OF_RANGE);
            return;
        }
        const double d = std::log10(stop / start) * SWEEP_POINTS / (SWEEP_POINTS - 1);
        if (!(d > 0 && d <= MAX_DECADES)) {
            session_error(s, SCPI_DATA_OUT_OF_RANGE);
            return;
        }
        const double mult = std::pow(10.0, d / SWEEP_POINTS);
        if (set_value(s, &settings.decades, d) &&
            set_value(s, &settings.center, start * std::pow(mult, SWEEP_POINTS / 2)))
            remote_changed(true);
        return;
    }
    if (set_value(s, &settings.center, (start + stop) / 2.0) &&
        set_value(s, &settings.span, (stop - start) / DIVISIONS))
        remote_changed(true);
}

void reply_hz(ScpiSession *s, double khz) {
    session_reply(s, "%.3f", khz * HZ_PER_KHZ);
}

void center_set(ScpiSession *s, const ScpiUnit &u) {
    double f = 0;
    if (frequency_param(s, u, &f) && set_value(s, &settings.center, f)) remote_changed(true);
}
void center_query(ScpiSession *s, const ScpiUnit &) {
    reply_hz(s, settings.center);
}

void span_set(ScpiSession *s, const ScpiUnit &u) {
    double f = 0;
    if (!frequency_param(s, u, &f)) return;
    if (settings.logsweep) {
        // The logarithmic sweep's width is its decades.
        session_error(s, SCPI_SETTINGS_CONFLICT);
        return;
    }
    if (set_value(s, &settings.span, f / DIVISIONS)) remote_changed(true);
}
void span_query(ScpiSession *s, const ScpiUnit &) {
    double start = 0, stop = 0;
    sweep_ends(&start, &stop);
    reply_hz(s, stop - start);
}

void start_set(ScpiSession *s, const ScpiUnit &u) {
    double f = 0, start = 0, stop = 0;
    if (!frequency_param(s, u, &f)) return;
    sweep_ends(&start, &stop);
    set_ends(s, f, stop < f ? f : stop);
}
void start_query(ScpiSession *s, const ScpiUnit &) {
    double start = 0, stop = 0;
    sweep_ends(&start, &stop);
    reply_hz(s, start);
}

void stop_set(ScpiSession *s, const ScpiUnit &u) {
    double f = 0, start = 0, stop = 0;
    if (!frequency_param(s, u, &f)) return;
    sweep_ends(&start, &stop);
    set_ends(s, start > f ? f : start, f);
}
void stop_query(ScpiSession *s, const ScpiUnit &) {
    double start = 0, stop = 0;
    sweep_ends(&start, &stop);
    reply_hz(s, stop);
}

void points_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", SWEEP_POINTS);
}

void spacing_set(ScpiSession *s, const ScpiUnit &u) {
    const ScpiParam *p = single(s, u);
    if (p == nullptr) return;
    if (is_word(*p, "LINear")) {
        if (settings.logsweep && set_value(s, &settings.decades, 0.0)) remote_changed(true);
    } else if (is_word(*p, "LOGarithmic")) {
        if (!settings.logsweep && set_value(s, &settings.decades, DEFAULT_LOG_DECADES))
            remote_changed(true);
    } else {
        session_error(s, SCPI_DATA_TYPE_ERROR);
    }
}
void spacing_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%s", settings.logsweep ? "LOG" : "LIN");
}

void decades_set(ScpiSession *s, const ScpiUnit &u) {
    double d = 0;
    if (!number_param(s, u, &d)) return;
    if (!(d > 0 && d <= MAX_DECADES)) {
        session_error(s, SCPI_DATA_OUT_OF_RANGE);
        return;
    }
    if (set_value(s, &settings.decades, d)) remote_changed(true);
}
void decades_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%g", settings.logsweep ? settings.decades : 0.0);
}

// ---- Sweep control ----

bool no_params(ScpiSession *s, const ScpiUnit &u) {
    return param_count(s, u, 0, 0);
}

void initiate(ScpiSession *s, const ScpiUnit &u) {
    if (no_params(s, u)) remote_initiate();
}
void continuous_set(ScpiSession *s, const ScpiUnit &u) {
    bool on = false;
    if (boolean_param(s, u, &on)) remote_set_continuous(on);
}
void continuous_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", remote_continuous() ? 1 : 0);
}
void abort_sweep(ScpiSession *s, const ScpiUnit &u) {
    if (no_params(s, u)) remote_abort();
}

// ---- Data ----

// What a trace without levels reads as.
const TraceLevels NO_LEVELS{};

// The trace TRACe:DATA? names: the live pass (TRACE1, the default), a memory, or the hold
// trace (no levels while it is off or holds no pass yet).
const TraceLevels *trace_named(ScpiSession *s, const ScpiUnit &u) {
    if (!param_count(s, u, 0, 1)) return nullptr;
    if (u.param_count == 0) return &last_pass_levels;
    const ScpiParam &p = u.params[0];
    int n = 1;
    if (is_word(p, "HOLD")) return hold_shown() ? &hold_trace.levels : &NO_LEVELS;
    if (is_word(p, "TRACe<n>", &n)) {
        if (n == 1) return &last_pass_levels;
    } else if (is_word(p, "MEMory<n>", &n)) {
        if (n >= 1 && n <= TRACE_SLOTS) return &slot_levels[n - 1];
    } else {
        session_error(s, SCPI_DATA_TYPE_ERROR);
        return nullptr;
    }
    session_error(s, SCPI_DATA_OUT_OF_RANGE);
    return nullptr;
}

void put_float(ScpiSession *s, double v) {
    const float f = static_cast<float>(v);
    unsigned char b[FLOAT_BYTES];
    std::memcpy(b, &f, sizeof b);
    // The bytes in the order asked for: NORMal is the most significant first.
    const bool little = std::endian::native == std::endian::little;
    if (little != s->swapped)
        for (int i = 0; i < FLOAT_BYTES / 2; i++)
            std::swap(b[i], b[FLOAT_BYTES - 1 - i]);
    session_reply_bytes(s, b, sizeof b);
}

// One value of an ASCII list after the ones in text[0 .. *len): a NaN has no reading. The
// format takes the separator, the precision and the value.
void append_value(char *text, size_t size, size_t *len, const char *format, int precision,
                  double v) {
    const char *sep = *len == 0 ? "" : ",";
    const int n = std::isnan(v)
                      ? std::snprintf(text + *len, size - *len, "%s%s", sep, NO_READING_TEXT)
                      : std::snprintf(text + *len, size - *len, format, sep, precision, v);
    // A value cut short still leaves len inside text.
    if (n > 0) *len = std::min(*len + static_cast<size_t>(n), size - 1);
}

// The values of a pass: ASCII with the given decimals, or an IEEE 488.2 definite-length
// block of 32-bit floats. value(p) is NaN where there is none.
template <typename Value> void reply_values(ScpiSession *s, int decimals, Value value) {
    if (s->real32) {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%d", SWEEP_POINTS * FLOAT_BYTES);
        session_reply(s, "#%d%s", n, digits);
        for (int p = 0; p < SWEEP_POINTS; p++) {
            const double v = value(p);
            put_float(s, std::isnan(v) ? SCPI_NO_READING : v);
        }
        return;
    }
    char text[SCPI_REPLY_MAX] = "";
    size_t len = 0;
    for (int p = 0; p < SWEEP_POINTS && len + VALUE_BUF < sizeof text; p++)
        append_value(text, sizeof text, &len, "%s%.*f", decimals, value(p));
    session_reply(s, "%s", text);
}

constexpr int LEVEL_DECIMALS = 2;
constexpr int FREQUENCY_DECIMALS = 3;
// The significant digits of the filter analysis's figures.
constexpr int FIGURE_DIGITS = 6;

void trace_query(ScpiSession *s, const ScpiUnit &u) {
    const TraceLevels *t = trace_named(s, u);
    if (t == nullptr) return;
    reply_values(s, LEVEL_DECIMALS, [t](int p) { return t->valid ? t->level[p] : std::nan(""); });
}

void frequency_data_query(ScpiSession *s, const ScpiUnit &u) {
    const TraceLevels *t = trace_named(s, u);
    if (t == nullptr) return;
    reply_values(s, FREQUENCY_DECIMALS,
                 [t](int p) { return t->valid ? t->f[p] * HZ_PER_KHZ : std::nan(""); });
}

void format_set(ScpiSession *s, const ScpiUnit &u) {
    if (!param_count(s, u, 1, 2)) return;
    const ScpiParam &p = u.params[0];
    if (is_word(p, "ASCii")) {
        if (u.param_count > 1) {
            session_error(s, SCPI_PARAMETER_NOT_ALLOWED);
            return;
        }
        s->real32 = false;
    } else if (is_word(p, "REAL")) {
        if (u.param_count > 1) {
            const ScpiParam &len = u.params[1];
            if (len.kind != ParamKind::number || len.text[0] != 0) {
                session_error(s, SCPI_DATA_TYPE_ERROR);
                return;
            }
            if (len.number != 32) {
                session_error(s, SCPI_DATA_OUT_OF_RANGE);
                return;
            }
        }
        s->real32 = true;
    } else {
        session_error(s, SCPI_DATA_TYPE_ERROR);
    }
}
void format_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%s", s->real32 ? "REAL,32" : "ASC");
}

void border_set(ScpiSession *s, const ScpiUnit &u) {
    const ScpiParam *p = single(s, u);
    if (p == nullptr) return;
    if (is_word(*p, "NORMal") || is_word(*p, "SWAPped"))
        s->swapped = is_word(*p, "SWAPped");
    else
        session_error(s, SCPI_DATA_TYPE_ERROR);
}
void border_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%s", s->swapped ? "SWAP" : "NORM");
}

// ---- Markers ----

// The marker the header's suffix names (0 based), or -1 after the error.
int marker_named(ScpiSession *s, const ScpiUnit &u) {
    if (settings.classic) {
        session_error(s, SCPI_SETTINGS_CONFLICT);
        return -1;
    }
    if (u.suffix < 1 || u.suffix > MARKER_COUNT) {
        session_error(s, SCPI_DATA_OUT_OF_RANGE);
        return -1;
    }
    return u.suffix - 1;
}

void marker_state_set(ScpiSession *s, const ScpiUnit &u) {
    const int m = marker_named(s, u);
    bool on = false;
    if (m < 0 || !boolean_param(s, u, &on)) return;
    if (on)
        marker_select(m);
    else
        marker_off(m);
}
// The marker a query's suffix names (0 based), or -1 after the error: a query is answered in
// the classic mode too.
int marker_asked(ScpiSession *s, const ScpiUnit &u) {
    if (u.suffix >= 1 && u.suffix <= MARKER_COUNT) return u.suffix - 1;
    session_error(s, SCPI_DATA_OUT_OF_RANGE);
    return -1;
}

// The marker a query of its place names while it is on, or -1 after the error and the
// reply without a reading.
int marker_shown(ScpiSession *s, const ScpiUnit &u) {
    const int m = marker_asked(s, u);
    if (m >= 0 && markers[m].on) return m;
    if (m >= 0) session_error(s, SCPI_SETTINGS_CONFLICT);
    session_reply(s, "%s", NO_READING_TEXT);
    return -1;
}

void marker_state_query(ScpiSession *s, const ScpiUnit &u) {
    const int m = marker_asked(s, u);
    session_reply(s, "%d", m >= 0 && markers[m].on ? 1 : 0);
}

void marker_x_set(ScpiSession *s, const ScpiUnit &u) {
    const int m = marker_named(s, u);
    double f = 0;
    if (m >= 0 && frequency_param(s, u, &f)) marker_at_frequency(m, f);
}
void marker_x_query(ScpiSession *s, const ScpiUnit &u) {
    const int m = marker_shown(s, u);
    if (m >= 0) reply_hz(s, marker_frequency(m));
}
void marker_y_query(ScpiSession *s, const ScpiUnit &u) {
    const int m = marker_shown(s, u);
    if (m < 0) return;
    // The level of the last complete pass at the marker's point, as TRACe:DATA? gives it.
    const int p = markers[m].point;
    if (p == OFF_SCREEN || !last_pass_levels.valid || !has_level(last_pass_levels, p))
        session_reply(s, "%s", NO_READING_TEXT);
    else
        session_reply(s, "%.2f", last_pass_levels.level[p]);
}

void marker_extreme(ScpiSession *s, const ScpiUnit &u, bool highest) {
    const int m = marker_named(s, u);
    if (m < 0 || !no_params(s, u)) return;
    marker_select(m);
    marker_to_extreme(highest);
}
void marker_maximum(ScpiSession *s, const ScpiUnit &u) {
    marker_extreme(s, u, true);
}
void marker_minimum(ScpiSession *s, const ScpiUnit &u) {
    marker_extreme(s, u, false);
}

// The band search: Home, End and the peak tracking between markers 1 and 2, as Alt-b
// turns it on and off; it changes the view, not the pass.
void band_state_set(ScpiSession *s, const ScpiUnit &u) {
    bool on = false;
    if (!boolean_param(s, u, &on)) return;
    if (on != (settings.band_search != 0)) toggle_search_band();
}
void band_state_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", settings.band_search != 0 ? 1 : 0);
}

// ---- Limit mask ----

void limit_state_set(ScpiSession *s, const ScpiUnit &u) {
    bool on = false;
    if (!boolean_param(s, u, &on)) return;
    if (limit_mask.count == 0 || settings.classic) {
        session_error(s, SCPI_SETTINGS_CONFLICT);
        return;
    }
    if (on != mask_enabled) {
        toggle_mask();
        remote_changed(true);
    }
}
void limit_state_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", mask_active() ? 1 : 0);
}
void limit_fail_query(ScpiSession *s, const ScpiUnit &) {
    const MaskVerdict v = mask_verdict();
    session_reply(s, "%d", mask_active() && v.checked && v.failed > 0 ? 1 : 0);
}

// ---- Hold trace ----

struct HoldWord {
    const char *pattern;
    const char *setting; // the value of hold, as the setup file and the x key give it
    const char *reply;
};
constexpr HoldWord HOLD_WORDS[] = {
    {"OFF", "off", "OFF"}, {"MAXimum", "max", "MAX"}, {"MINimum", "min", "MIN"}};
static_assert(HOLD_OFF == 0 && HOLD_MAX == 1 && HOLD_MIN == 2, "HOLD_WORDS by mode");

void hold_mode_set(ScpiSession *s, const ScpiUnit &u) {
    const ScpiParam *p = single(s, u);
    if (p == nullptr) return;
    for (const HoldWord &w : HOLD_WORDS) {
        if (!is_word(*p, w.pattern)) continue;
        enter_setting(*setting_of(settings.hold), w.setting, false);
        remote_changed(true);
        return;
    }
    session_error(s, SCPI_DATA_TYPE_ERROR);
}
void hold_mode_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%s", HOLD_WORDS[settings.hold_mode].reply);
}
void hold_clear_command(ScpiSession *s, const ScpiUnit &u) {
    if (!no_params(s, u)) return;
    hold_clear();
    remote_changed(true);
}

// ---- Average over passes ----

// The count AVERage ON takes back: the last one above 1 that was in force this run.
int average_on_count = 0;

void set_average(ScpiSession *s, double n) {
    if (settings.average > 1) average_on_count = settings.average;
    if (set_value(s, &settings.average, std::round(n))) remote_changed(true);
    if (settings.average > 1) average_on_count = settings.average;
}

void average_count_set(ScpiSession *s, const ScpiUnit &u) {
    double n = 0;
    if (number_param(s, u, &n)) set_average(s, n);
}
void average_count_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", settings.average);
}
void average_state_set(ScpiSession *s, const ScpiUnit &u) {
    bool on = false;
    if (!boolean_param(s, u, &on) || on == (settings.average > 1)) return;
    if (settings.average > 1) average_on_count = settings.average;
    // On again with the count it had; without one there is nothing to average over yet.
    if (on && average_on_count <= 1) {
        session_error(s, SCPI_SETTINGS_CONFLICT);
        return;
    }
    set_average(s, on ? average_on_count : 1);
}
void average_state_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", settings.average > 1 ? 1 : 0);
}

// ---- Normalisation ----

// The live trace relative to memory n (1-8), or not (0), as the n key turns it on: a memory
// that cannot be the reference of the sweep (none stored there, other frequencies, mV) is
// refused.
void normalize_set(ScpiSession *s, const ScpiUnit &u) {
    double n = 0;
    if (!number_param(s, u, &n)) return;
    if (!(n >= 0 && n <= TRACE_SLOTS)) {
        session_error(s, SCPI_DATA_OUT_OF_RANGE);
        return;
    }
    const int memory = static_cast<int>(std::lround(n));
    if (memory != 0 && normalize_refusal(memory, sweep_pass().grid_f, settings.ADC_mode != 0) !=
                           NormalizeRefusal::none) {
        session_error(s, SCPI_SETTINGS_CONFLICT);
        return;
    }
    if (set_value(s, &settings.normalize, memory)) remote_changed(true);
}
void normalize_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", settings.normalize);
}

// ---- Filter analysis ----

struct FilterWord {
    const char *pattern;
    const char *reply;
};
constexpr FilterWord FILTER_WORDS[] = {{"OFF", "OFF"}, {"PEAK", "PEAK"}, {"NOTCh", "NOTC"}};
static_assert(FILTER_OFF == 0 && FILTER_PEAK == 1 && FILTER_NOTCH == 2, "FILTER_WORDS by mode");

void filter_state_set(ScpiSession *s, const ScpiUnit &u) {
    const ScpiParam *p = single(s, u);
    if (p == nullptr) return;
    for (int mode = FILTER_OFF; mode <= FILTER_NOTCH; mode++) {
        if (!is_word(*p, FILTER_WORDS[mode].pattern)) continue;
        if (set_value(s, &settings.filter_analysis, mode)) remote_changed(true);
        return;
    }
    session_error(s, SCPI_DATA_TYPE_ERROR);
}
void filter_state_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%s", FILTER_WORDS[settings.filter_analysis].reply);
}

// The figures of the last complete pass in the mode in force: centre, -3 dB, -6 dB and deep
// widths (Hz), the deep width's depth (dB), shape factor, Q, insertion loss and ripple (dB).
void filter_data_query(ScpiSession *s, const ScpiUnit &) {
    const TraceLevels &t = last_pass_levels;
    if (settings.filter_analysis == FILTER_OFF || !t.valid || t.adc) {
        session_error(s, SCPI_SETTINGS_CONFLICT);
        session_reply(s, "%s", NO_READING_TEXT);
        return;
    }
    const FilterFigures g = analyse_filter(t.f, t.level, SWEEP_POINTS, settings.filter_analysis);
    const double figures[] = {g.center * HZ_PER_KHZ,
                              g.bw_3db * HZ_PER_KHZ,
                              g.bw_6db * HZ_PER_KHZ,
                              g.deep_db != 0 ? static_cast<double>(g.deep_db) : std::nan(""),
                              g.bw_deep * HZ_PER_KHZ,
                              g.shape_factor,
                              g.q,
                              g.insertion_loss,
                              g.ripple};
    char text[SCPI_REPLY_MAX] = "";
    size_t len = 0;
    for (double v : figures)
        append_value(text, sizeof text, &len, "%s%.*g", FIGURE_DIGITS, v);
    session_reply(s, "%s", text);
}

// ---- Common commands and the system subsystem ----

void idn_query(ScpiSession *s, const ScpiUnit &) {
    char id[IDENTITY_BUF];
    scpi_identity(id, sizeof id);
    session_reply(s, "%s", id);
}

void rst(ScpiSession *s, const ScpiUnit &u) {
    if (!no_params(s, u)) return;
    restore_loaded_settings();
    s->real32 = false;
    s->swapped = false;
    remote_reset();
}

void cls(ScpiSession *s, const ScpiUnit &u) {
    if (!no_params(s, u)) return;
    s->error_count = 0;
    s->esr = 0;
    s->opc_armed = false;
}

bool register_param(ScpiSession *s, const ScpiUnit &u, int *v) {
    double d = 0;
    if (!number_param(s, u, &d)) return false;
    if (!(d >= 0 && d <= REGISTER_MAX)) {
        session_error(s, SCPI_DATA_OUT_OF_RANGE);
        return false;
    }
    *v = static_cast<int>(std::lround(d));
    return true;
}

void ese_set(ScpiSession *s, const ScpiUnit &u) {
    int v = 0;
    if (register_param(s, u, &v)) s->ese = static_cast<uint8_t>(v);
}
void ese_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", s->ese);
}
void esr_query(ScpiSession *s, const ScpiUnit &) {
    // Reading the register clears it.
    session_reply(s, "%d", s->esr);
    s->esr = 0;
}
void sre_set(ScpiSession *s, const ScpiUnit &u) {
    int v = 0;
    if (register_param(s, u, &v)) s->sre = static_cast<uint8_t>(v & SRE_MASK);
}
void sre_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", s->sre);
}
void stb_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", session_status_byte(s));
}
void tst_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "0");
}

void opc(ScpiSession *s, const ScpiUnit &u) {
    if (!no_params(s, u)) return;
    s->opc_armed = true;
    s->opc_mark = remote_operation_mark();
}
void wait_for_operation(ScpiSession *s, const ScpiUnit &u, ScpiWait kind) {
    if (!no_params(s, u)) return;
    s->wait_mark = remote_operation_mark();
    // Asked again with nothing completed since the client was told: the answer waits for
    // the pass under way, so a client polling *OPC? is answered once a pass, not at every
    // look at the sockets. With no pass under way it is answered at once.
    s->opc_repeat = kind == ScpiWait::opc_query && remote_sweeping() &&
                    remote_operation_complete(s->wait_mark) && s->opc_told == remote_passes_kept();
    if (s->opc_repeat) s->wait_mark = remote_passes_kept();
    if (remote_operation_complete(s->wait_mark)) {
        if (kind == ScpiWait::opc_query) session_reply_complete(s);
        return;
    }
    s->wait = kind;
}
void opc_query(ScpiSession *s, const ScpiUnit &u) {
    wait_for_operation(s, u, ScpiWait::opc_query);
}
void wai(ScpiSession *s, const ScpiUnit &u) {
    wait_for_operation(s, u, ScpiWait::wai);
}

void error_query(ScpiSession *s, const ScpiUnit &) {
    const int code = session_take_error(s);
    session_reply(s, "%d,\"%s\"", code, scpi_error_text(code));
}
void error_count_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%d", s->error_count);
}
void version_query(ScpiSession *s, const ScpiUnit &) {
    session_reply(s, "%s", SCPI_VERSION);
}

// ACTS: the command acts on the instrument; the others only on the client's session.
constexpr bool ACTS = true;

constexpr ScpiCommand COMMANDS[] = {
    {"*IDN", nullptr, idn_query},
    {"*RST", rst, nullptr, ACTS},
    {"*CLS", cls, nullptr},
    {"*ESE", ese_set, ese_query},
    {"*ESR", nullptr, esr_query},
    {"*OPC", opc, opc_query},
    {"*SRE", sre_set, sre_query},
    {"*STB", nullptr, stb_query},
    {"*TST", nullptr, tst_query},
    {"*WAI", wai, nullptr},
    {"SYSTem:ERRor[:NEXT]", nullptr, error_query},
    {"SYSTem:ERRor:COUNt", nullptr, error_count_query},
    {"SYSTem:VERSion", nullptr, version_query},
    {"[SENSe:]FREQuency:CENTer", center_set, center_query, ACTS},
    {"[SENSe:]FREQuency:SPAN", span_set, span_query, ACTS},
    {"[SENSe:]FREQuency:STARt", start_set, start_query, ACTS},
    {"[SENSe:]FREQuency:STOP", stop_set, stop_query, ACTS},
    {"[SENSe:]FREQuency:DATA", nullptr, frequency_data_query},
    {"[SENSe:]SWEep:POINts", nullptr, points_query},
    {"[SENSe:]SWEep:SPACing", spacing_set, spacing_query, ACTS},
    {"[SENSe:]SWEep:DECades", decades_set, decades_query, ACTS},
    {"[SENSe:]AVERage:COUNt", average_count_set, average_count_query, ACTS},
    {"[SENSe:]AVERage[:STATe]", average_state_set, average_state_query, ACTS},
    {"INITiate[:IMMediate]", initiate, nullptr, ACTS},
    {"INITiate:CONTinuous", continuous_set, continuous_query, ACTS},
    {"ABORt", abort_sweep, nullptr, ACTS},
    {"TRACe[:DATA]", nullptr, trace_query},
    {"FORMat[:DATA]", format_set, format_query},
    {"FORMat:BORDer", border_set, border_query},
    {"CALCulate:MARKer<n>[:STATe]", marker_state_set, marker_state_query, ACTS},
    {"CALCulate:MARKer<n>:X", marker_x_set, marker_x_query, ACTS},
    {"CALCulate:MARKer<n>:Y", nullptr, marker_y_query},
    {"CALCulate:MARKer<n>:MAXimum", marker_maximum, nullptr, ACTS},
    {"CALCulate:MARKer<n>:MINimum", marker_minimum, nullptr, ACTS},
    {"CALCulate:MARKer:BAND[:STATe]", band_state_set, band_state_query, ACTS},
    {"CALCulate:LIMit:STATe", limit_state_set, limit_state_query, ACTS},
    {"CALCulate:LIMit:FAIL", nullptr, limit_fail_query},
    {"CALCulate:HOLD[:MODE]", hold_mode_set, hold_mode_query, ACTS},
    {"CALCulate:HOLD:CLEar", hold_clear_command, nullptr, ACTS},
    {"CALCulate:MATH:NORMalize", normalize_set, normalize_query, ACTS},
    {"CALCulate:FILTer[:STATe]", filter_state_set, filter_state_query, ACTS},
    {"CALCulate:FILTer:DATA", nullptr, filter_data_query},
};

} // namespace

const std::span<const ScpiCommand> scpi_commands = COMMANDS;

void scpi_identity(char *out, int size) {
    // The title is "MAKER Model vVERSION".
    char maker[IDENTITY_BUF] = "", model[IDENTITY_BUF] = "", version[IDENTITY_BUF] = "";
    std::sscanf(PROGRAM_TITLE, "%95s %95s %95s", maker, model, version);
    const char *v = version[0] == 'v' ? version + 1 : version;
    std::snprintf(out, static_cast<size_t>(size), "%s,%s,0,%s", maker, model, v);
}
