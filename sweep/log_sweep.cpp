#include "sweep/log_sweep.h"

#include <cmath>

#include "display/graticule.h"
#include "display/keyboard.h"
#include "hw/frequency.h"
#include "measure/level.h"
#include "setup/settings.h"
#include "sweep/limit_mask.h"
#include "sweep/lin_sweep.h"
#include "sweep/markers.h"

namespace {

// A pass without a frequency range waits this long, so that it neither spins nor hides
// the keyboard.
constexpr int IDLE_PASS_MS = 20;

bool has_range() {
    return center > 0;
}

} // namespace

LogGrid log_grid(int points) {
    points = sweep_point_count(points);
    LogGrid grid;
    grid.freq_mult = std::pow(10.0, decades / points);
    grid.lstart = center / std::pow(grid.freq_mult, points / 2);
    return grid;
}

LogGrid log_sweep_begin(int points) {
    points = sweep_point_count(points);
    const LogGrid grid = log_grid(points);
    begin_sweep_call({true, grid.lstart, grid.freq_mult}, points);
    return grid;
}

bool log_sweep_pass(int points, const LogGrid &grid) {
    // The markers take the logarithm of the start frequency: without a positive centre
    // there is nothing to sweep. The pass still ends, so a key script keeps counting.
    if (!has_range()) {
        delay(IDLE_PASS_MS);
        end_of_pass(true);
        return true;
    }
    points = sweep_point_count(points);
    next_decade_marker = next_decade_f(grid.lstart);
    next_subdecade_marker = next_subdecade_f(grid.lstart);
    double freq = grid.lstart;
    settle_generator(freq);
    restore_log_crt(0, freq);
    trace_f[0] = freq;
    // Point 0 is used whatever the band limits say.
    TracePen pen{0, read_level(LogDet_freq(freq)), NO_ROW};
    trace_r[0] = pen.level / HUNDREDTHS;
    pen.y = l2y(pen.level);
    mask_point_done(0, true);

    bool complete = true;
    for (int i = 1; i < points; i++) {
        // The last point is always measured.
        for (int skip = 0; skip < skip_points && i < points - 1; skip++, i++) {
            freq *= grid.freq_mult;
            restore_log_crt(i, freq);
            trace_f[i] = freq;
            trace_r[i] = pen.level / HUNDREDTHS;
            point_drawn(i, false);
        }
        freq *= grid.freq_mult;
        set_freq(DDS_freq(freq));
        restore_log_crt(i, freq);
        trace_f[i] = freq;
        const int cur_level = read_level(LogDet_freq(freq));
        if (out_of_band(freq)) {
            plot_out_of_band(&pen, i);
        } else {
            trace_r[i] = cur_level / HUNDREDTHS;
            plot_level(&pen, i, cur_level);
        }
        point_drawn(i, true);
        if (pass_interrupted()) {
            complete = false;
            break;
        }
    }

    return finish_pass(complete, true);
}

void log_sweep(int points) {
    const LogGrid grid = log_sweep_begin(points);
    do {
        log_sweep_pass(points, grid);
    } while (!pass_interrupted());
}
