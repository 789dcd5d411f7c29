#include "sweep/log_sweep.h"

#include <cmath>

#include "display/graticule.h"
#include "display/keyboard.h"
#include "setup/settings.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"

namespace {

// A pass without a frequency range waits this long, so that it neither spins nor hides
// the keyboard.
constexpr int IDLE_PASS_MS = 20;

bool has_range() {
    return settings.center > 0;
}

// The decade lines fall where the pass crosses them, counted afresh from its first point.
void rebuild_column(int i, double f) {
    if (i == 0) {
        next_decade_marker = next_decade_f(f);
        next_subdecade_marker = next_subdecade_f(f);
    }
    restore_log_crt(i, f);
}

// Every point is read, point 0 whatever the band limits say; skipped points hold the
// previous level from the first pass on. No minimum mode.
constexpr SweepRule LOGARITHMIC = {.rebuild_column = rebuild_column,
                                   .starts_unmeasured = false,
                                   .minimum_mode = false,
                                   .first_point_read = true,
                                   .reads_out_of_band = true,
                                   .holds_from_first_pass = true};

SweepGrid grid_of(const LogGrid &grid) {
    return {true, grid.lstart, grid.freq_mult};
}

} // namespace

LogGrid log_grid(int points) {
    points = sweep_point_count(points);
    LogGrid grid;
    grid.freq_mult = std::pow(10.0, settings.decades / points);
    grid.lstart = settings.center / std::pow(grid.freq_mult, points / 2);
    return grid;
}

LogGrid log_sweep_begin(int points) {
    points = sweep_point_count(points);
    const LogGrid grid = log_grid(points);
    begin_sweep(LOGARITHMIC, grid_of(grid), points);
    return grid;
}

bool log_sweep_pass(int points, const LogGrid &grid) {
    // The markers take the logarithm of the start frequency: without a positive centre
    // there is nothing to sweep. The pass still ends complete, so a key script and a remote
    // client waiting for a pass keep counting; the last complete pass then has no levels.
    if (!has_range()) {
        last_pass_levels.valid = false;
        if (unmeasured_pass_handler != nullptr) unmeasured_pass_handler();
        delay(IDLE_PASS_MS);
        end_of_pass(true);
        return true;
    }
    return run_pass(LOGARITHMIC, grid_of(grid), points);
}

void log_sweep(int points) {
    const LogGrid grid = log_sweep_begin(points);
    do {
        log_sweep_pass(points, grid);
    } while (!pass_interrupted());
}
