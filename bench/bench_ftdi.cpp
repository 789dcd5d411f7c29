// The USB bridge streaming whole passes, on the chip model at a byte clock and a round trip
// of a real FT232H: a pass against the byte time of its stream, its transfers, how soon a
// key ends it, set beside the printer port (the simulator paced at 1 us an access); and the
// program's own work a point with the bridge, on a chip that answers at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/pass_observers.h"
#include "bench/bench_fixture.h"
#include "hw/ftdi_link.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "hw/port_ftdi.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "tests/settings_for_tests.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CLOCK_HZ = 1000000;
constexpr int LATENCY_US = 1000;
constexpr int PRINTER_PORT_ACCESS_NS = 1000;

// The sweep of the sample setup's instrument, on the simulator's hardware description.
bool set_up(benchmark::State &state) {
    port_set_backend(nullptr);
    install_pass_observers();
    bench::fill_detector_table();
    if (!bench::open_endless_keyboard()) {
        state.SkipWithError("cannot open the key script");
        return false;
    }
    sim_set_defaults();
    hw_settings_for_tests().lpt_base = FTDI_PORT_BASE;
    hw_settings_for_tests().fref = sim_settings.fref;
    hw_settings_for_tests().DDS_load_bits = sim_settings.DDS_load_bits;
    hw_settings_for_tests().DDS_MSB_first = sim_settings.DDS_MSB_first;
    hw_settings_for_tests().do_PLL = 0;
    lpt_image = 0;
    settings_for_tests().ext_mult = 1.0;
    settings_for_tests().fofs = 0.0;
    settings_for_tests().center = 10700;
    settings_for_tests().span = 2000;
    settings_for_tests().skip_points = 0;
    settings_for_tests().wait_states = 0;
    return true;
}

bool use_model(benchmark::State &state) {
    port_set_backend(&port_ftdi_backend);
    if (!ftdi_use_link(&ftdi_model_link, {"model", CLOCK_HZ, LATENCY_US})) {
        state.SkipWithError("the chip model did not open");
        return false;
    }
    return true;
}

// The way to the instrument that range(0) names: 1 the bridge on the chip model, 0 the
// printer port. False when the model did not open.
bool use_link(benchmark::State &state, bool bridge) {
    if (bridge) return use_model(state);
    bench::use_port(PRINTER_PORT_ACCESS_NS);
    return true;
}

// A pass, and what went to the chip in it: its bytes against their time on the wire at the
// byte clock, and its transfers.
void BM_StreamedPass(benchmark::State &state) {
    const bool bridge = state.range(0) == 1;
    if (!set_up(state) || !use_link(state, bridge)) return;
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    const long bytes_before = ftdi_model_bytes(), transfers_before = ftdi_model_transfers();
    const unsigned long accesses_before = port_accesses;
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(lin_sweep_pass(SWEEP_POINTS, incr));
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    const double passes = static_cast<double>(state.iterations());
    const double pass_ms = spent.count() / passes;
    state.counters["pass_ms"] = pass_ms;
    state.counters["accesses_per_pass"] =
        static_cast<double>(port_accesses - accesses_before) / passes;
    if (bridge) {
        const double bytes = static_cast<double>(ftdi_model_bytes() - bytes_before) / passes;
        const double byte_ms = bytes * 1e3 / CLOCK_HZ;
        state.counters["bytes_per_pass"] = bytes;
        state.counters["byte_time_ms"] = byte_ms;
        state.counters["of_byte_time"] = pass_ms / byte_ms;
        state.counters["transfers_per_pass"] =
            static_cast<double>(ftdi_model_transfers() - transfers_before) / passes;
    }
    port_close();
}
BENCHMARK(BM_StreamedPass)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bridge")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A key typed during a pass: from the moment it is there until the pass has ended. The
// moment moves through the pass from one pass to the next, so that it falls anywhere in a
// batch.
Clock::time_point key_at;
bool key_arrived() {
    return Clock::now() >= key_at;
}

void BM_KeyResponse(benchmark::State &state) {
    const bool bridge = state.range(0) == 1;
    if (!set_up(state) || !use_link(state, bridge)) return;
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    remote_handler = key_arrived;
    constexpr int OFFSETS = 37; // steps of the key's moment through a pass, in 0.5 ms
    constexpr double FIRST_MS = 5.0, STEP_MS = 0.53;
    double total_ms = 0, worst_ms = 0;
    long n = 0;
    for (auto _ : state) {
        const double offset_ms = FIRST_MS + STEP_MS * static_cast<double>(n % OFFSETS);
        key_at = Clock::now() + std::chrono::microseconds(static_cast<long>(offset_ms * 1e3));
        lin_sweep_pass(SWEEP_POINTS, incr);
        const std::chrono::duration<double, std::milli> late = Clock::now() - key_at;
        total_ms += late.count();
        worst_ms = std::max(worst_ms, late.count());
        ++n;
    }
    remote_handler = nullptr;
    state.counters["key_to_end_ms"] = n > 0 ? total_ms / static_cast<double>(n) : 0;
    state.counters["worst_ms"] = worst_ms;
    port_close();
}
BENCHMARK(BM_KeyResponse)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("bridge")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A chip that answers every transfer at once with its line low: what is left of a pass is
// the program's own work, the bridge's included.
namespace instant {
FtdiOpenFailure open(const FtdiLinkOptions &, char *, size_t) {
    return FtdiOpenFailure::none;
}
void close() {}
bool start(const uint8_t *, uint8_t *in, int n) {
    std::fill(in, in + n, 0);
    return true;
}
bool finish() {
    return true;
}
const FtdiLink link = {"instant", open, close, start, finish};
} // namespace instant

void BM_BridgeOwnWork(benchmark::State &state) {
    if (!set_up(state)) return;
    port_set_backend(&port_ftdi_backend);
    if (!ftdi_use_link(&instant::link, {"instant", CLOCK_HZ, 0})) {
        state.SkipWithError("no link");
        return;
    }
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    for (auto _ : state)
        benchmark::DoNotOptimize(lin_sweep_pass(SWEEP_POINTS, incr));
    const double points = static_cast<double>(state.iterations()) * SWEEP_POINTS;
    state.counters["time_per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    port_close();
}
BENCHMARK(BM_BridgeOwnWork)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
