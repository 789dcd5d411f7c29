#include "sweep/pass_average.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "display/status_line.h"
#include "measure/level.h"
#include "setup/settings.h"
#include "sweep/pass_hold.h"
#include "sweep/trace.h"

namespace {

// With the reading under way, the last N-1 complete passes make the N of the mean.
constexpr int STORE_PASSES = MAX_AVERAGE - 1;

struct PassAverage {
    int count = 1;  // N, as the sweep call began; 1: off
    int passes = 0; // complete passes since the restart, at most count
    int kept = 0;   // passes in the store, at most count - 1
    int oldest = 0; // the store's row of the oldest kept pass
    int points = 0; // what its passes were measured with, and which points
    int skip_points = 0;
    PassSettings measured;
    double measured_f[SWEEP_POINTS];
    // A level fits 16 bits; their sum over the store fits 32.
    int32_t sum[SWEEP_POINTS];   // of the kept passes' levels at each point
    int16_t taken[SWEEP_POINTS]; // the pass under way's levels as they came
    int16_t store[STORE_PASSES][SWEEP_POINTS];
};
static_assert(static_cast<long long>(STORE_PASSES) * -LEVEL_MIN <= INT32_MAX);

PassAverage average;

void restart() {
    average.passes = 0;
    average.kept = 0;
    average.oldest = 0;
    std::fill(std::begin(average.sum), std::end(average.sum), 0);
}

// total / n to the nearest whole, halves away from zero.
int rounded_mean(int total, int n) {
    return total >= 0 ? (total + n / 2) / n : -((-total + n / 2) / n);
}

} // namespace

bool average_on() {
    return !settings.classic && settings.average > 1;
}

int average_passes() {
    return average.count > 1 ? average.passes : 0;
}

int average_level(const SweepPass &, int i, int level) {
    if (average.count <= 1) return level;
    level = std::clamp(level, LEVEL_MIN, LEVEL_MAX);
    average.taken[i] = static_cast<int16_t>(level);
    return rounded_mean(average.sum[i] + level, average.kept + 1);
}

void average_sweep_begun(const SweepPass &pass) {
    const int count = average_on() ? std::min(settings.average, MAX_AVERAGE) : 1;
    // Which points a pass measures follows from the frequencies, the point count and the
    // points skipped: a point the kept passes did not read holds nothing to average.
    if (count != average.count || pass.points != average.points ||
        pass.settings.skip_points != average.skip_points ||
        !measures_alike(average.measured, average.measured_f, pass.settings, pass.grid_f))
        restart();
    average.count = count;
    average.points = pass.points;
    average.skip_points = pass.settings.skip_points;
    average.measured = pass.settings;
    std::copy(std::begin(pass.grid_f), std::end(pass.grid_f), std::begin(average.measured_f));
    status_set_average(average_passes(), count);
}

void average_pass_ended(const SweepPass &pass) {
    if (average.count <= 1 || !pass.complete || pass.records_only) return;
    const int capacity = average.count - 1;
    int16_t *row = average.store[average.oldest];
    if (average.kept == capacity) {
        // The oldest gives way.
        for (int p = 0; p < SWEEP_POINTS; p++)
            average.sum[p] -= row[p];
        average.oldest = (average.oldest + 1) % capacity;
    } else {
        row = average.store[(average.oldest + average.kept) % capacity];
        ++average.kept;
    }
    for (int p = 0; p < SWEEP_POINTS; p++) {
        row[p] = average.taken[p];
        average.sum[p] += row[p];
    }
    if (average.passes < average.count) {
        ++average.passes;
        status_set_average(average.passes, average.count);
    }
}
