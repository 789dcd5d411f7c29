// Cost of one port access through the port layer, and the accesses of one measured point.
#include <benchmark/benchmark.h>

#include "hw/adc.h"
#include "hw/frequency.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sim/simulator.h"
#include "tests/settings_for_tests.h"

namespace {

constexpr int BASE = 0x378;

// The default setup on the simulated instrument, with accesses as fast as they go.
void start_sim(int access_ns) {
    sim_set_defaults();
    sim_settings.access_ns = access_ns;
    sim_reset();
    port_set_backend(&port_sim_backend);
    hw_settings_for_tests().lpt_base = BASE;
    lpt_image = 0;
    hw_settings_for_tests().fref = sim_settings.fref;
    hw_settings_for_tests().DDS_load_bits = sim_settings.DDS_load_bits;
    hw_settings_for_tests().DDS_MSB_first = 0;
    hw_settings_for_tests().do_PLL = 0;
    settings_for_tests().wait_states = 0;
    settings_for_tests().ext_mult = 1.0;
    settings_for_tests().fofs = 0.0;
}

void BM_WriteNone(benchmark::State &state) {
    port_set_backend(&port_none_backend);
    uint8_t v = 0;
    for (auto _ : state)
        port_write(BASE, v++);
}
BENCHMARK(BM_WriteNone);

void BM_ReadNone(benchmark::State &state) {
    port_set_backend(&port_none_backend);
    for (auto _ : state)
        benchmark::DoNotOptimize(port_read(BASE + 1));
}
BENCHMARK(BM_ReadNone);

// Serial clocking on the data register: the simulator decodes every edge.
void BM_WriteSim(benchmark::State &state) {
    start_sim(0);
    static const uint8_t pattern[] = {DDS_D1_P0, DDS_D1_P1, DDS_D0_P0, DDS_D0_P1};
    unsigned i = 0;
    for (auto _ : state)
        port_write(BASE, pattern[i++ & 3]);
}
BENCHMARK(BM_WriteSim);

void BM_ReadSim(benchmark::State &state) {
    start_sim(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(port_read(BASE + 1));
}
BENCHMARK(BM_ReadSim);

// One measured point of the linear sweep's hardware side: a frequency step and one
// conversion (wait_states 0), with its accesses counted.
void BM_MeasuredPoint(benchmark::State &state) {
    start_sim(static_cast<int>(state.range(0)));
    double f = 9000.0;
    unsigned long before = port_accesses;
    unsigned long points = 0;
    for (auto _ : state) {
        set_freq(f);
        benchmark::DoNotOptimize(read_AD());
        f = f < 11000.0 ? f + 5.0 : 9000.0;
        ++points;
    }
    unsigned long accesses = port_accesses - before;
    state.counters["accesses_per_point"] =
        static_cast<double>(accesses) / static_cast<double>(points);
    state.counters["s_per_access"] = benchmark::Counter(
        static_cast<double>(accesses), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    // Where the accesses of a point go.
    unsigned long mark = port_accesses;
    load_DDS_N(f_2_N(f));
    state.counters["dds_word"] = static_cast<double>(port_accesses - mark);
    mark = port_accesses;
    txfr_DDS();
    state.counters["transfer"] = static_cast<double>(port_accesses - mark);
    mark = port_accesses;
    read_AD();
    state.counters["conversion"] = static_cast<double>(port_accesses - mark);
}
BENCHMARK(BM_MeasuredPoint)->Arg(0)->ArgName("sim_access_ns");
BENCHMARK(BM_MeasuredPoint)->Arg(1000)->ArgName("sim_access_ns")->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
