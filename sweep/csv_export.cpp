#include "sweep/csv_export.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "setup/file_writer.h"
#include "setup/settings.h"
#include "setup/text_limits.h"
#include "sweep/filter_analysis.h"
#include "sweep/limit_mask.h"
#include "sweep/pass_average.h"
#include "sweep/pass_hold.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"

namespace {

constexpr double HZ_PER_KHZ = 1000.0;
constexpr int DATE_BUF = 64;
constexpr int KEY_BUF = 32;
constexpr int HZ_DECIMALS = 3;
constexpr int DB_DECIMALS = 3;
constexpr int RATIO_DECIMALS = 4;

struct Column {
    int slot;           // its trace memory
    bool own_frequency; // the memory was swept at other frequencies than the pass
};

const char *unit_of(const TraceLevels &t) {
    return t.adc ? "mv" : "dbm";
}

bool put_level(FileWriter *w, const TraceLevels &t, int p) {
    return has_level(t, p) ? fw_printf(w, ",%.2f", t.level[p]) : fw_printf(w, ",");
}

bool put_optional(FileWriter *w, bool present, double v) {
    return present ? fw_printf(w, ",%.2f", v) : fw_printf(w, ",");
}

// What the comments and the header say about the last complete pass, taken when it
// completed.
bool pass_kept = false;
PassSettings pass;
// With averaging on, that pass's readings as they came, and the passes its mean holds.
bool raw_kept = false;
TraceLevels raw;
int averaged_over = 1;
int averaged_passes = 0;

const char *display_of(const PassSettings &s) {
    return s.ADC_mode ? "ADC" : (s.linear ? "linear" : "dB");
}

bool write_comments(FileWriter *w, const PassSettings &s, bool with_mask) {
    char date[DATE_BUF] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %z", &local);
    bool ok = fw_printf(w, "# trolmer levels\n# title: %s\n# date: %s\n", s.title, date);
    ok = ok && fw_printf(w, "# sweep: %s\n", s.logsweep ? "logarithmic" : "linear");
    ok = ok && fw_printf(w, "# center_khz: %.6f\n", s.center);
    if (s.logsweep)
        ok = ok && fw_printf(w, "# decades: %g\n", s.decades);
    else
        ok = ok && fw_printf(w, "# span_khz_per_div: %.6f\n", s.span);
    ok = ok && fw_printf(w, "# display: %s\n", display_of(s));
    ok = ok && fw_printf(w, "# refline_dbm: %g\n# dbperdiv: %g\n", s.refline, s.dBperdiv);
    ok = ok && fw_printf(w, "# ext_atten_db: %g\n# ext_mult: %g\n# fofs_khz: %g\n", s.ext_atten,
                         s.ext_mult, s.fofs);
    ok = ok && fw_printf(w, "# f_if_khz: %g\n# skip_points: %d\n# wait_states: %d\n", s.f_if,
                         s.skip_points, s.wait_states);
    ok = ok && fw_printf(w, "# do_sinx: %d\n# do_gencorr: %d\n", s.do_sinx, s.do_gencorr);
    ok = ok && fw_printf(w, "# emphasis_db_per_octave: %g\n", s.emphasis_dB);
    if (raw_kept)
        ok = ok &&
             fw_printf(w, "# average: %d\n# averaged_passes: %d\n", averaged_over, averaged_passes);
    if (s.normalize != 0) ok = ok && fw_printf(w, "# normalized_to: mem%d\n", s.normalize);
    if (with_mask) ok = ok && fw_printf(w, "# limit_file: %s\n", settings.limit_fname);
    return ok;
}

// A figure of the filter analysis; one not measured has an empty value.
bool put_figure(FileWriter *w, const char *key, double v, int decimals) {
    if (std::isnan(v)) return fw_printf(w, "# %s:\n", key);
    return fw_printf(w, "# %s: %.*f\n", key, decimals, v);
}

// The filter analysis of the levels written: widths and centre in Hz, levels in dB. Where
// 60 dB is not reached its width is empty and the deepest width measured follows it.
bool write_filter_figures(FileWriter *w, const TraceLevels &live, int mode) {
    const FilterFigures fig = analyse_filter(live.f, live.level, SWEEP_POINTS, mode);
    const double deep_60 = fig.deep_db == DEEP_WIDTHS_DB[0] ? fig.bw_deep : NOT_MEASURED_FIGURE;
    char deep_key[KEY_BUF];
    std::snprintf(deep_key, sizeof deep_key, "bw_%ddb_hz", fig.deep_db);
    bool ok = fw_printf(w, "# filter_analysis: %s\n", mode == FILTER_NOTCH ? "notch" : "bandpass");
    ok = ok && put_figure(w, "bw_3db_hz", fig.bw_3db * HZ_PER_KHZ, HZ_DECIMALS);
    ok = ok && put_figure(w, "bw_6db_hz", fig.bw_6db * HZ_PER_KHZ, HZ_DECIMALS);
    ok = ok && put_figure(w, "bw_60db_hz", deep_60 * HZ_PER_KHZ, HZ_DECIMALS);
    if (fig.deep_db != 0 && std::isnan(deep_60))
        ok = ok && put_figure(w, deep_key, fig.bw_deep * HZ_PER_KHZ, HZ_DECIMALS);
    ok = ok && put_figure(w, "shape_factor", fig.shape_factor, RATIO_DECIMALS);
    ok = ok && put_figure(w, "q", fig.q, RATIO_DECIMALS);
    ok = ok && put_figure(w, "center_hz", fig.center * HZ_PER_KHZ, HZ_DECIMALS);
    ok = ok && put_figure(w, "insertion_loss_db", fig.insertion_loss, DB_DECIMALS);
    return ok && put_figure(w, "ripple_db", fig.ripple, DB_DECIMALS);
}

} // namespace

void csv_pass_ended(const SweepPass &ended) {
    if (!ended.complete) return;
    pass = ended.settings;
    pass_kept = true;
    raw_kept = average_on();
    if (raw_kept) take_pass_raw_levels(ended, &raw);
    averaged_over = settings.average;
    averaged_passes = average_passes();
}

bool csv_pass_kept() {
    return pass_kept && last_pass_levels.valid;
}

bool write_levels_csv(const char *fname) {
    // Before the first complete pass there are points but no levels: a file of empty
    // rows would pass for a measurement.
    if (!csv_pass_kept()) return false;
    const TraceLevels &live = last_pass_levels;
    Column columns[TRACE_SLOTS];
    int n = 0;
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        if (trace_mem_on[slot] && slot_levels[slot].valid)
            columns[n++] = {slot, !same_frequencies(slot_levels[slot].f, live.f)};
    // A mask is checked in dBm only.
    const bool with_mask = limit_mask.count > 0 && !live.adc;
    const TraceLevels &held = hold_trace.levels;
    const bool with_hold = hold_shown() && held.adc == live.adc && same_frequencies(held.f, live.f);
    // A normalised pass: its measured level, then the difference it showed. The hold holds
    // what was shown.
    const bool normalized = pass.normalize != 0;
    const char *hold_unit = hold_trace.measured.normalize != 0 ? "db" : unit_of(held);

    FileWriter w;
    if (!fw_open(&w, fname)) return false;
    bool ok = write_comments(&w, pass, with_mask);
    // The figures of the pass written, in the mode it was swept with.
    if (pass.filter_analysis != FILTER_OFF && !live.adc)
        ok = ok && write_filter_figures(&w, live, pass.filter_analysis);
    ok = ok && fw_printf(&w, "frequency_hz,level_%s", unit_of(live));
    if (raw_kept) ok = ok && fw_printf(&w, ",raw_level_%s", unit_of(raw));
    if (normalized) ok = ok && fw_printf(&w, ",normalized_db");
    for (int c = 0; ok && c < n; c++) {
        const int no = columns[c].slot + 1;
        if (columns[c].own_frequency) ok = fw_printf(&w, ",mem%d_frequency_hz", no);
        ok = ok && fw_printf(&w, ",mem%d_level_%s", no, unit_of(slot_levels[columns[c].slot]));
    }
    if (with_mask) ok = ok && fw_printf(&w, ",upper_limit_dbm,lower_limit_dbm,margin_db");
    if (with_hold)
        ok = ok &&
             fw_printf(&w, ",%s_hold_%s", hold_trace.mode == HOLD_MAX ? "max" : "min", hold_unit);
    ok = ok && fw_printf(&w, "\n");

    for (int p = 0; ok && p < SWEEP_POINTS; p++) {
        ok = fw_printf(&w, "%.3f", live.f[p] * HZ_PER_KHZ);
        // Normalised, the live levels are the differences: the measured level comes back
        // with the memory's.
        if (normalized)
            ok = ok &&
                 put_optional(&w, has_level(live, p), live.level[p] + normalize_kept_offset(p));
        else
            ok = ok && put_level(&w, live, p);
        if (ok && raw_kept) ok = put_level(&w, raw, p);
        if (ok && normalized) ok = put_level(&w, live, p);
        for (int c = 0; ok && c < n; c++) {
            const TraceLevels &t = slot_levels[columns[c].slot];
            if (columns[c].own_frequency) ok = fw_printf(&w, ",%.3f", t.f[p] * HZ_PER_KHZ);
            ok = ok && put_level(&w, t, p);
        }
        if (ok && with_mask) {
            double upper, lower;
            const bool covered = limits_at(limit_mask, live.f[p], &upper, &lower);
            ok = put_optional(&w, std::isfinite(upper), upper) &&
                 put_optional(&w, std::isfinite(lower), lower) &&
                 put_optional(&w, covered && has_level(live, p),
                              limit_margin(live.level[p], upper, lower));
        }
        if (ok && with_hold) ok = put_level(&w, held, p);
        ok = ok && fw_printf(&w, "\n");
    }
    if (!ok) {
        fw_abandon(&w);
        errno = w.error;
        return false;
    }
    return fw_commit(&w);
}
