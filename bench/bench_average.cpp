// The average over passes: how much it narrows the noise on the simulated 10.7 MHz bandpass
// (the standard deviation of level minus model over the 401 points, at average=1 and 16,
// and their ratio, which must be at least 3.5); and what the additions that work on every
// pass cost a paced pass, all of them on against all off, in alternate blocks of passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/pass_observers.h"
#include "bench/bench_fixture.h"
#include "measure/det_cal.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sim/sim_model.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/markers.h"
#include "sweep/pass_average.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "tests/settings_for_tests.h"

namespace {

constexpr double NOISE_DB = 0.5;
constexpr int AVERAGED = 16;
constexpr int SEEDS = 10; // runs of each count, the noise generator seeded anew for each

// The sample setup's bandpass: its detector table, the screen of the whole-program tests.
bool set_up_bandpass(int average, int seed) {
    reset_settings();
    bench::use_port(0);
    sim_settings.noise_db = NOISE_DB;
    sim_settings.seed = seed;
    sim_reset();
    std::snprintf(settings_for_tests().det_cal_fname, PATH_BUF, "%s/trolmdet.cal",
                  bench::program_dir().c_str());
    if (init_det_cal() != 0) return false;
    settings_for_tests().center = 10700;
    settings_for_tests().span = 200;
    settings_for_tests().refline = 0;
    settings_for_tests().average = average;
    install_pass_observers();
    return bench::open_endless_keyboard();
}

// The standard deviation of the pass's levels less the model's over the points: the model
// without the DDS's roll-off, which the program corrects (the model's PLL output is flat).
double deviation_from_model(const SweepPass &pass) {
    std::vector<double> d;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        double device_f = 0;
        if (has_reading(pass, p))
            d.push_back(pass.trace_r[p] -
                        sim_model_level(sim_settings, pass.trace_f[p], true, &device_f));
    }
    double mean = 0;
    for (double v : d)
        mean += v / static_cast<double>(d.size());
    double var = 0;
    for (double v : d)
        var += (v - mean) * (v - mean) / static_cast<double>(d.size() - 1);
    return std::sqrt(var);
}

// After as many passes as are averaged (one at average=1), so the mean holds them all.
double deviation_at(int average, int seed) {
    if (!set_up_bandpass(average, seed)) return NAN;
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    for (int k = 0; k < average; k++)
        lin_sweep_pass(SWEEP_POINTS, incr);
    return deviation_from_model(sweep_pass());
}

void BM_AverageNarrowsTheNoise(benchmark::State &state) {
    std::vector<double> one, averaged, ratio;
    for (auto _ : state) {
        for (int seed = 1; seed <= SEEDS; seed++) {
            one.push_back(deviation_at(1, seed));
            averaged.push_back(deviation_at(AVERAGED, seed));
            ratio.push_back(one.back() / averaged.back());
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["std_db_average_1"] = median(one);
    state.counters["std_db_average_16"] = median(averaged);
    state.counters["ratio_median"] = median(ratio);
    state.counters["ratio_least"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_most"] = *std::max_element(ratio.begin(), ratio.end());
    std::printf("std of level - model over %d seeds: average=1 %.4f dB, average=%d %.4f dB, "
                "ratio %.2f (least %.2f, most %.2f)\n",
                SEEDS, median(one), AVERAGED, median(averaged), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    port_set_backend(nullptr);
}
BENCHMARK(BM_AverageNarrowsTheNoise)->Iterations(1)->Unit(benchmark::kMillisecond);

// The pass with every addition that works on each pass on (the average over 16 passes, the
// max hold, the band search, normalisation to memory 1, the filter analysis of the
// bandpass) or all off, on the absent port (access_ns < 0) or paced like a real port. Both
// ways have a pass stored in memory 1, markers 1 and 2 either side of the centre and marker
// 3 tracking the peak, within the band when it is on. Each block of passes sets its way up
// afresh, so the average restarts at every block: its work at a point is the same whatever
// its count, and the end of a pass takes at most one more loop over the points once the
// store is full.
constexpr int BAND_HALF_POINTS = 100;

double set_up_all(bool on, int access_ns) {
    bench::set_up_sweep(access_ns);
    if (access_ns >= 0) settings_for_tests().center = 10700;
    markers_clear();
    double incr = lin_sweep_begin(SWEEP_POINTS);
    trace_store_request[0] = 1;
    lin_sweep_pass(SWEEP_POINTS, incr);
    if (on) {
        settings_for_tests().average = AVERAGED;
        settings_for_tests().hold_mode = HOLD_MAX;
        settings_for_tests().band_search = 1;
        settings_for_tests().normalize = 1;
        settings_for_tests().filter_analysis = FILTER_PEAK;
    }
    incr = lin_sweep_begin(SWEEP_POINTS);
    lin_sweep_pass(SWEEP_POINTS, incr);
    marker_add_or_next();
    marker_move(-BAND_HALF_POINTS);
    marker_add_or_next();
    marker_move(BAND_HALF_POINTS);
    marker_add_or_next();
    marker_to_extreme(true);
    return incr;
}

void BM_PassAllOn(benchmark::State &state) {
    const int access_ns = static_cast<int>(state.range(0));
    bench::alternate_passes(
        state, [access_ns](bool on) { return set_up_all(on, access_ns); }, "all_off", "all_on",
        "additions");
    state.counters["band_in_force"] = search_band_in_force() ? 1 : 0;
    state.counters["normalized_to"] = sweep_pass().settings.normalize;
    markers_clear();
    port_set_backend(nullptr);
}
BENCHMARK(BM_PassAllOn)->Apply(bench::paced_and_unpaced);

} // namespace

int main(int argc, char **argv) {
    return bench::main_interleaved(argc, argv);
}
