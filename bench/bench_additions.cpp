// What the additions cost the sweep: the same linear pass with four markers and the status
// line, and without any addition (classic=1), in alternate blocks of passes; and the status
// line's passes per second against the rate measured around the same passes.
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

// The pass with the additions on (four markers spread over the screen) or off, on the
// absent port (access_ns < 0: reads 0xFF, writes vanish, the pass at its cheapest) or on
// the simulator paced like a real port.
double set_up(bool additions, int access_ns = -1) {
    bench::set_up_sweep(access_ns);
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

// The pass without the additions (classic=1) and with them, in alternate blocks.
void BM_Pass(benchmark::State &state) {
    const int access_ns = static_cast<int>(state.range(0));
    bench::alternate_passes(
        state, [access_ns](bool additions) { return set_up(additions, access_ns); }, "without",
        "with", "additions");
    int shown = 0;
    for (const Marker &m : markers)
        shown += m.on && m.point != OFF_SCREEN && has_reading(sweep_pass(), m.point) ? 1 : 0;
    state.counters["markers_drawn"] = shown;
    markers_clear();
    settings_for_tests().classic = 0;
    port_set_backend(nullptr);
}
BENCHMARK(BM_Pass)->Apply(bench::paced_and_unpaced);

constexpr auto STATUS_RATE_LIMIT = std::chrono::seconds(10); // a rate never known is wrong

// The status line's rate against the passes over the time measured around the same passes:
// from the end of the pass that opens its count to the end of the one that closes its
// first second.
void BM_StatusRate(benchmark::State &state) {
    const double incr = set_up(true);
    for (auto _ : state) {
        status_reset_rate();
        lin_sweep_pass(SWEEP_POINTS, incr);
        const auto start = std::chrono::steady_clock::now();
        long passes = 0;
        auto now = start;
        while (status_pass_rate() == 0 && now - start < STATUS_RATE_LIMIT) {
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
BENCHMARK(BM_StatusRate)->Apply(bench::repeated)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return bench::main_interleaved(argc, argv);
}
