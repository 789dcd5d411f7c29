#include "sweep/lin_sweep.h"

#include <algorithm>

#include "display/bw_panel.h"
#include "display/graticule.h"
#include "display/keyboard.h"
#include "display/status_line.h"
#include "hw/frequency.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sweep/csv_export.h"
#include "sweep/limit_mask.h"
#include "sweep/markers.h"
#include "sweep/trace_levels.h"

double trace_f[SWEEP_POINTS];
double trace_r[SWEEP_POINTS];
int first_scan[SWEEP_POINTS];
int sum_scan[SWEEP_POINTS];
int scan_no = 0;
bool (*view_key_handler)() = nullptr;
bool (*remote_handler)() = nullptr;

namespace {

constexpr int SETTLE_READS = 10;
// A PLL takes longer to lock after the jump back to the start.
constexpr int PLL_SETTLE_READS = 100;
constexpr int GRATICULE_DIVS = 10;

// The level shown at a measured point, with the bookkeeping of the minimum mode: its first
// pass only records, later passes show the lower of the first pass's reading and this one.
int point_level(int i, int reading, bool first_pass) {
    if (!track_offset_alternate) return reading;
    if (first_pass) {
        first_scan[i] = reading;
        return sum_scan[i];
    }
    sum_scan[i] = std::min(first_scan[i], reading);
    return sum_scan[i];
}

} // namespace

int sweep_point_count(int points) {
    return std::clamp(points, 1, SWEEP_POINTS);
}

void settle_generator(double freq) {
    set_freq(DDS_freq(freq));
    const int reads = do_PLL ? PLL_SETTLE_READS : SETTLE_READS;
    for (int n = 0; n < reads; n++)
        read_level(LogDet_freq(freq));
}

bool out_of_band(double freq) {
    return freq > fbreak_hi || freq < fbreak_lo;
}

void plot_out_of_band(TracePen *pen, int i) {
    trace_r[i] = OUT_OF_BAND;
    trace(pen->x, i, pen->y, NO_ROW);
    pen->x = i;
    pen->y = NO_ROW;
}

void plot_level(TracePen *pen, int i, int level) {
    const int y = l2y(level);
    trace(pen->x, i, pen->y, y);
    pen->x = i;
    pen->level = level;
    pen->y = y;
}

bool finish_pass(bool complete, bool keep_stores) {
    if (do_BW) show_BW(trace_f, trace_r, SWEEP_POINTS);
    if (complete && keep_stores) complete_trace_stores();
    if (complete) {
        keep_last_pass();
        keep_pass_settings();
    }
    if (!classic) {
        mask_pass_ended(complete);
        markers_pass_ended(complete);
        status_pass_ended(complete);
    }
    end_of_pass(complete);
    return complete;
}

bool pass_interrupted() {
    if (remote_handler != nullptr && remote_handler()) return true;
    if (!kbhit()) return false;
    return view_key_handler == nullptr || !view_key_handler();
}

void begin_sweep_call(const SweepGrid &grid, int points) {
    clear_labels();
    levels_sweep_begun(grid);
    mask_sweep_begun(grid);
    if (classic) return;
    draw_edge_frequencies(grid, sweep_point_count(points));
    markers_sweep_begun(grid);
    status_reset_rate();
}

double lin_sweep_begin(int points) {
    points = sweep_point_count(points);
    const double freq_incr = points > 1 ? GRATICULE_DIVS * span / (points - 1) : 0.0;
    begin_sweep_call({false, center - GRATICULE_DIVS * span / 2.0, freq_incr}, points);
    scan_no = 0;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        first_scan[p] = NO_LEVEL;
        sum_scan[p] = NO_LEVEL;
        trace_r[p] = NOT_MEASURED;
    }
    return freq_incr;
}

bool lin_sweep_pass(int points, double freq_incr) {
    points = sweep_point_count(points);
    const bool first_pass = scan_no == 0;
    double freq = center - GRATICULE_DIVS * span / 2.0;
    settle_generator(freq);
    restore_crt(0);
    trace_f[0] = freq;

    TracePen pen{0, NO_LEVEL, NO_ROW};
    if (out_of_band(freq)) {
        trace_r[0] = NOT_MEASURED;
    } else {
        pen.level = point_level(0, read_level(LogDet_freq(freq)), first_pass);
        // The first pass of the minimum mode has nothing to show yet.
        if (!(track_offset_alternate && first_pass)) trace_r[0] = pen.level / HUNDREDTHS;
        pen.y = l2y(pen.level);
    }
    mask_point_done(0, !out_of_band(freq));

    bool complete = true;
    for (int i = 1; i < points; i++) {
        // The last point is always measured.
        for (int skip = 0; skip < skip_points && i < points - 1; skip++, i++) {
            freq += freq_incr;
            restore_crt(i);
            if (scan_no != 0) {
                trace_f[i] = freq;
                trace_r[i] = pen.level / HUNDREDTHS;
            }
            point_drawn(i, false);
        }
        freq += freq_incr;
        set_freq(DDS_freq(freq));
        restore_crt(i);
        trace_f[i] = freq;
        if (out_of_band(freq)) {
            plot_out_of_band(&pen, i);
        } else {
            const int cur_level = point_level(i, read_level(LogDet_freq(freq)), first_pass);
            if (!(track_offset_alternate && first_pass)) trace_r[i] = cur_level / HUNDREDTHS;
            plot_level(&pen, i, cur_level);
        }
        point_drawn(i, true);
        if (pass_interrupted()) {
            complete = false;
            break;
        }
    }

    scan_no++;
    // The first pass of the minimum mode stored no trace worth keeping.
    return finish_pass(complete, !(track_offset_alternate && first_pass));
}

void sweep(int points) {
    const double freq_incr = lin_sweep_begin(points);
    do {
        lin_sweep_pass(points, freq_incr);
    } while (!pass_interrupted());
}
