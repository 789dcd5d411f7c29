#include "sweep/lin_sweep.h"

#include "display/graticule.h"
#include "setup/settings.h"
#include "sweep/sweep_pass.h"

namespace {

constexpr int GRATICULE_DIVS = 10;

void rebuild_column(int i, double) {
    restore_crt(i);
}

// A call starts afresh: no point has a reading yet, and the minimum mode's first pass only
// records. A point is read only inside the band limits.
constexpr SweepRule LINEAR = {.rebuild_column = rebuild_column,
                              .starts_unmeasured = true,
                              .minimum_mode = true,
                              .first_point_read = false,
                              .reads_out_of_band = false,
                              .holds_from_first_pass = false};

SweepGrid grid_of(double freq_incr) {
    return {false, settings.center - GRATICULE_DIVS * settings.span / 2.0, freq_incr};
}

} // namespace

double lin_sweep_begin(int points) {
    points = sweep_point_count(points);
    const double freq_incr = points > 1 ? GRATICULE_DIVS * settings.span / (points - 1) : 0.0;
    begin_sweep(LINEAR, grid_of(freq_incr), points);
    return freq_incr;
}

bool lin_sweep_pass(int points, double freq_incr) {
    return run_pass(LINEAR, grid_of(freq_incr), points);
}

void sweep(int points) {
    const double freq_incr = lin_sweep_begin(points);
    do {
        lin_sweep_pass(points, freq_incr);
    } while (!pass_interrupted());
}
