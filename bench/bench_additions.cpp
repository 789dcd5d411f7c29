// What the additions cost the sweep: the same linear pass with four markers and the status
// line, and without any addition (classic=1), side by side in one run; and the status
// line's passes per second against the rate measured around it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "app/pass_observers.h"
#include "bench/bench_fixture.h"
#include "display/keyboard.h"
#include "display/status_line.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/markers.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"

namespace {

using bench::fill_detector_table;
using bench::open_endless_keyboard;

// The pass with the additions on (four markers spread over the screen) or off, on the
// absent port (access_ns < 0: reads 0xFF, writes vanish, the pass at its cheapest) or on
// the simulator paced like a real port.
double set_up(bool additions, int access_ns = -1) {
    reset_settings();
    bench::use_port(access_ns);
    install_pass_observers();
    fill_detector_table();
    open_endless_keyboard();
    settings_for_tests().classic = additions ? 0 : 1;
    markers_clear();
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    lin_sweep_pass(SWEEP_POINTS, incr);
    if (additions) {
        for (int m = 0; m < MARKER_COUNT; m++)
            marker_add_or_next();
        for (int m = 0; m < MARKER_COUNT; m++) {
            active_marker = m;
            marker_move(80 * m - 150);
        }
        draw_status_line(true);
    }
    return incr;
}

void BM_Pass(benchmark::State &state) {
    const double incr = set_up(state.range(0) != 0, static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(lin_sweep_pass(SWEEP_POINTS, incr));
    int shown = 0;
    for (const Marker &m : markers)
        shown += m.on && m.point != OFF_SCREEN && has_reading(sweep_pass(), m.point) ? 1 : 0;
    state.counters["markers_drawn"] = shown;
    state.counters["time_per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * SWEEP_POINTS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    markers_clear();
    settings_for_tests().classic = 0;
    port_set_backend(nullptr);
}
// Interleaved, so that both see the same machine.
BENCHMARK(BM_Pass)
    ->ArgNames({"additions", "access_ns"})
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMicrosecond);

// Passes for about two seconds: the status line's rate against passes over elapsed time,
// both over the same passes after the first complete one.
void BM_StatusRate(benchmark::State &state) {
    const double incr = set_up(true);
    for (auto _ : state) {
        status_reset_rate();
        lin_sweep_pass(SWEEP_POINTS, incr);
        const auto start = std::chrono::steady_clock::now();
        long passes = 0;
        auto now = start;
        while (now - start < std::chrono::milliseconds(2100)) {
            lin_sweep_pass(SWEEP_POINTS, incr);
            ++passes;
            now = std::chrono::steady_clock::now();
        }
        const double measured = passes / std::chrono::duration<double>(now - start).count();
        state.counters["measured_per_s"] = measured;
        state.counters["status_per_s"] = status_pass_rate();
        state.counters["status_error_percent"] = 100 * (status_pass_rate() / measured - 1);
    }
    markers_clear();
}
BENCHMARK(BM_StatusRate)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
