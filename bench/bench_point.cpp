// One measured point, set_freq(DDS_freq(f)) + read_level(f), as the sweeps run it.
// Figures: ns per point, port accesses per point, the port's time per point (port_ns) and
// the program's own work per point with the port's time taken out (own_ns).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "hw/frequency.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sim/simulator.h"
#include "tests/settings_for_tests.h"

namespace {

constexpr int POINTS = 401;
constexpr double F_START = 50; // kHz: the generator-correction range
constexpr double F_STOP = 25000;

using Clock = std::chrono::steady_clock;

double point_freq(int64_t i) {
    return F_START + (i % POINTS) * (F_STOP - F_START) / (POINTS - 1);
}

// A detector table like the sample one: 91 rows of falling counts in 11 columns.
void load_table() {
    max_level = 10;
    level_incr = -1;
    min_level = -80;
    min_freq = 1;
    freq_incr = 10;
    max_freq = 101;
    f_entries = 11;
    lev_entries = 91;
    for (int r = 0; r < lev_entries; r++)
        for (int c = 0; c < f_entries; c++)
            det_cal[r][c] = (2450 - 25 * (r < 85 ? r : 85) - 5 * c) * 10;
}

// A port that does nothing: the status line shows a slowly changing pattern so that the
// readings, and with them the table scans, vary from point to point.
uint8_t noop_pattern = 0;
uint8_t noop_read(int) {
    return noop_pattern += 37;
}
void noop_write(int, uint8_t) {}
const PortBackend noop_backend = {noop_read, noop_write};

void use_sim() {
    sim_set_defaults();
    sim_settings.dut = SimDut::through;
    sim_settings.access_ns = 0;
    sim_reset();
    hw_settings_for_tests().lpt_base = sim_settings.lpt_base;
    port_set_backend(&port_sim_backend);
}

// The port time of the real backends is measured by replay: one pass of points is recorded
// access by access, and the same accesses are then timed straight into the backend.
struct Access {
    int address;
    uint8_t value;
    bool write;
};
constexpr int MAX_ACCESSES_PER_POINT = 256;
Access recording[POINTS * MAX_ACCESSES_PER_POINT];
int recorded = 0;
const PortBackend *recorded_backend = nullptr;

uint8_t recording_read(int address) {
    const uint8_t value = recorded_backend->read(address);
    if (recorded < POINTS * MAX_ACCESSES_PER_POINT) recording[recorded++] = {address, value, false};
    return value;
}
void recording_write(int address, uint8_t value) {
    recorded_backend->write(address, value);
    if (recorded < POINTS * MAX_ACCESSES_PER_POINT) recording[recorded++] = {address, value, true};
}
const PortBackend recording_backend = {recording_read, recording_write};

void measure_pass() {
    for (int i = 0; i < POINTS; i++) {
        const double f = point_freq(i);
        set_freq(DDS_freq(f));
        benchmark::DoNotOptimize(read_level(f));
    }
}

// Port time of one point behind backend, in ns.
double port_ns_per_point(const PortBackend *backend) {
    constexpr int REPLAYS = 20;
    recorded_backend = backend;
    recorded = 0;
    port_set_backend(&recording_backend);
    measure_pass();
    port_set_backend(backend);
    const auto start = Clock::now();
    for (int k = 0; k < REPLAYS; k++)
        for (int i = 0; i < recorded; i++) {
            const Access &a = recording[i];
            if (a.write)
                backend->write(a.address, a.value);
            else
                benchmark::DoNotOptimize(backend->read(a.address));
        }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / REPLAYS /
           POINTS;
}

void run_points(benchmark::State &state, const PortBackend *backend) {
    load_table();
    settings_for_tests().do_sinx = 1;
    settings_for_tests().do_gencorr = 0;
    settings_for_tests().wait_states = 0;
    const double port_ns = port_ns_per_point(backend);
    port_set_backend(backend);
    const unsigned long accesses_before = port_accesses;
    int64_t i = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const double f = point_freq(i++);
        set_freq(DDS_freq(f));
        benchmark::DoNotOptimize(read_level(f));
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double points = static_cast<double>(state.iterations());
    state.counters["accesses"] = (port_accesses - accesses_before) / points;
    state.counters["port_ns"] = port_ns;
    state.counters["own_ns"] = ns / points - port_ns;
}

void BM_PointNoopPort(benchmark::State &state) {
    run_points(state, &noop_backend);
}
BENCHMARK(BM_PointNoopPort);

void BM_PointNonePort(benchmark::State &state) {
    run_points(state, &port_none_backend);
}
BENCHMARK(BM_PointNonePort);

void BM_PointSim(benchmark::State &state) {
    use_sim();
    run_points(state, &port_sim_backend);
}
BENCHMARK(BM_PointSim);

// The level reading alone, behind the port that does nothing.
void BM_ReadLevelNoopPort(benchmark::State &state) {
    port_set_backend(&noop_backend);
    load_table();
    settings_for_tests().do_sinx = 1;
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(read_level(point_freq(i++)));
}
BENCHMARK(BM_ReadLevelNoopPort);

} // namespace

BENCHMARK_MAIN();
