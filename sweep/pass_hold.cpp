/*
 * Gathers an extreme level per point over complete passes and draws it along with the live trace.
 * The start of a sweep call drops a hold that no longer fits and places its rows, each measured
 * point draws one segment from those rows, and the end of a complete pass merges its levels. The
 * line drawn during a pass therefore comes from the passes before it.
 */
#include "sweep/pass_hold.h"

#include "display/graphics.h"
#include "display/graticule.h"
#include "setup/settings.h"
#include "sweep/trace.h"

HoldTrace hold_trace;

namespace {

constexpr int HOLD_COLOUR = LIGHTGREEN; // no other trace, mark or marker uses it

// Derived from the held levels and the current scale, so place_rows must run after either changes.
int hold_rows[SWEEP_POINTS];

void place_rows() {
    for (int p = 0; p < SWEEP_POINTS; p++)
        hold_rows[p] = level_row(hold_trace.levels.level[p], hold_trace.levels.adc);
}

bool hold_on() {
    return !settings.classic && settings.hold_mode != HOLD_OFF;
}

} // namespace

void hold_take(HoldTrace *hold, const TraceLevels &pass, int mode) {
    TraceLevels &h = hold->levels;
    // The first pass is copied whole, which also brings in its frequencies and ADC flag; later
    // passes change levels only.
    if (hold->passes == 0) {
        h = pass;
    } else {
        for (int p = 0; p < SWEEP_POINTS; p++) {
            if (!has_level(pass, p)) continue;
            // NaN compares false, so an empty held point needs its own test to be filled. With -62
            // held and -60 read, HOLD_MAX takes -60 and HOLD_MIN keeps -62.
            if (!has_level(h, p) ||
                (mode == HOLD_MAX ? pass.level[p] > h.level[p] : pass.level[p] < h.level[p]))
                h.level[p] = pass.level[p];
        }
    }
    hold->mode = mode;
    hold->passes++;
}

bool measures_alike(const PassSettings &a, const double *a_f, const PassSettings &b,
                    const double *b_f) {
    if (a.ADC_mode != b.ADC_mode || a.linear != b.linear || a.do_sinx != b.do_sinx ||
        a.do_gencorr != b.do_gencorr || a.emphasis_dB != b.emphasis_dB ||
        a.ext_atten != b.ext_atten || a.ext_mult != b.ext_mult || a.fofs != b.fofs ||
        a.f_if != b.f_if || a.normalize != b.normalize || a.normalize_serial != b.normalize_serial)
        return false;
    return same_frequencies(a_f, b_f);
}

void hold_clear() {
    // Old levels and rows stay behind, but a zero count stops their drawing and makes hold_take
    // overwrite them.
    hold_trace.passes = 0;
}

bool hold_shown() {
    return hold_on() && hold_trace.passes > 0;
}

void hold_sweep_begun(const SweepPass &pass) {
    if (!hold_on()) {
        hold_clear();
        return;
    }
    if (hold_trace.passes > 0 &&
        (hold_trace.mode != settings.hold_mode ||
         !measures_alike(hold_trace.measured, hold_trace.levels.f, pass.settings, pass.grid_f)))
        hold_clear();
    // Needed even when the hold is kept, since the scale may have changed.
    place_rows();
}

void hold_point_done(const SweepPass &pass, int i, bool measured) {
    if (!measured || !hold_shown() || pass.records_only) return;
    const int y1 = hold_rows[pass.prev_x];
    const int y2 = hold_rows[i];
    if (y1 == NO_ROW || y2 == NO_ROW) return;
    setcolor(HOLD_COLOUR);
    draw_trace_segment(pass.prev_x, i, y1, y2);
}

void hold_redraw(int from, int to) {
    if (!hold_shown()) return;
    setcolor(HOLD_COLOUR);
    // Reads row p + 1, so to may be at most SWEEP_POINTS - 1.
    for (int p = from; p < to; p++)
        if (hold_rows[p] != NO_ROW && hold_rows[p + 1] != NO_ROW)
            draw_trace_segment(p, p + 1, hold_rows[p], hold_rows[p + 1]);
}

void hold_pass_ended(const SweepPass &pass) {
    if (!pass.complete || !hold_on() || pass.records_only) return;
    hold_trace.measured = pass.settings;
    // last_pass_levels must already hold this pass here.
    hold_take(&hold_trace, last_pass_levels, settings.hold_mode);
    place_rows();
}
