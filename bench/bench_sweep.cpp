// Whole sweep passes on a PC without the instrument (the `none` port backend): the time the
// program itself spends per point (frequency step, column rebuild, reading, mapping,
// segment, keyboard poll), without any port access time of real hardware. And passes on
// the simulator at the pace of a real port, set against the port-bound limit: the pass's
// port accesses times the access time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/pass_observers.h"
#include "bench/bench_fixture.h"
#include "display/keyboard.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sim/access_pacing.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/log_sweep.h"
#include "sweep/trace.h"
#include "tests/settings_for_tests.h"

namespace {

using bench::fill_detector_table;
using bench::open_endless_keyboard;

bool set_up(benchmark::State &state) {
    port_set_backend(nullptr); // the absent port: reads 0xFF, writes vanish
    install_pass_observers();
    fill_detector_table();
    if (!open_endless_keyboard()) {
        state.SkipWithError("cannot open the key script");
        return false;
    }
    settings_for_tests().center = 10000;
    settings_for_tests().span = 2000;
    settings_for_tests().skip_points = 0;
    return true;
}

void report(benchmark::State &state, unsigned long accesses_before) {
    const double points = static_cast<double>(state.iterations()) * SWEEP_POINTS;
    // Seconds per point, shown with its SI prefix (u for microseconds).
    state.counters["time_per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["port_accesses_per_point"] = (port_accesses - accesses_before) / points;
}

void BM_LinearPass(benchmark::State &state) {
    if (!set_up(state)) return;
    settings_for_tests().do_BW = static_cast<int>(state.range(0));
    const double freq_incr = lin_sweep_begin(SWEEP_POINTS);
    const unsigned long before = port_accesses;
    for (auto _ : state)
        benchmark::DoNotOptimize(lin_sweep_pass(SWEEP_POINTS, freq_incr));
    report(state, before);
    settings_for_tests().do_BW = 0;
}
BENCHMARK(BM_LinearPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LogarithmicPass(benchmark::State &state) {
    if (!set_up(state)) return;
    settings_for_tests().logsweep = 1;
    settings_for_tests().center = 10000;
    settings_for_tests().decades = 2;
    const LogGrid grid = log_sweep_begin(SWEEP_POINTS);
    const unsigned long before = port_accesses;
    for (auto _ : state)
        benchmark::DoNotOptimize(log_sweep_pass(SWEEP_POINTS, grid));
    report(state, before);
    settings_for_tests().logsweep = 0;
}
BENCHMARK(BM_LogarithmicPass)->Unit(benchmark::kMicrosecond);

// The linear pass on the simulated instrument at sim_access_ns = range(0), described alike
// to the program and to the simulator.
void BM_PacedLinearPass(benchmark::State &state) {
    if (!set_up(state)) return;
    bench::use_port(static_cast<int>(state.range(0)));
    lpt_image = 0;
    hw_settings_for_tests().do_PLL = 0;
    settings_for_tests().ext_mult = 1.0;
    settings_for_tests().fofs = 0.0;
    settings_for_tests().center = 10700;
    const double freq_incr = lin_sweep_begin(SWEEP_POINTS);
    const unsigned long before = port_accesses;
    const long own_before = pacing_own_ns();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(lin_sweep_pass(SWEEP_POINTS, freq_incr));
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    const double passes = static_cast<double>(state.iterations());
    const double accesses = static_cast<double>(port_accesses - before) / passes;
    const double pass_ms = spent.count() / passes;
    const double limit_ms = accesses * static_cast<double>(state.range(0)) * 1e-6;
    state.counters["accesses_per_pass"] = accesses;
    state.counters["pass_ms"] = pass_ms;
    state.counters["limit_ms"] = limit_ms;
    state.counters["of_limit"] = limit_ms / pass_ms;
    // The program's own work between accesses while paced, as the simulator counts it, and
    // all that a point takes beyond its accesses (that, and the waits' overshoot and stalls).
    state.counters["own_per_point"] = benchmark::Counter(
        static_cast<double>(pacing_own_ns() - own_before) * 1e-9 / passes / SWEEP_POINTS);
    state.counters["beyond_port_per_point"] =
        benchmark::Counter((pass_ms - limit_ms) * 1e-3 / SWEEP_POINTS);
    port_set_backend(nullptr);
}
BENCHMARK(BM_PacedLinearPass)
    ->Arg(1000)
    ->ArgName("sim_access_ns")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
