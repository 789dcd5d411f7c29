// What the sweep benchmarks share: a detector table like the sample calibration, the folder
// of the sample files, a keyboard that never lets a pass end early, the port, the ground of
// a pass made of these, and the way a benchmark set against another is repeated.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/pass_observers.h"
#include "display/keyboard.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "setup/hw_settings.h"
#include "setup/settings_catalogue.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"

namespace bench {

// +10 to -80 dBm in 1 dB rows, 1 to 101 MHz.
inline void fill_detector_table() {
    max_level = 10;
    min_level = -80;
    level_incr = -1;
    min_freq = 1;
    max_freq = 101;
    freq_incr = 10;
    f_entries = 11;
    lev_entries = 91;
    for (int r = 0; r < lev_entries; r++)
        for (int c = 0; c < f_entries; c++)
            det_cal[r][c] = (3000 - 25 * r - c) * 10;
}

// The folder of the benchmark's own program, where the build puts the sample files beside it.
inline std::string program_dir() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = '\0';
    return std::filesystem::path(exe).parent_path().string();
}

// A key script whose only key waits for more passes than any benchmark runs.
inline bool open_endless_keyboard() {
    char path[] = "/tmp/bench_keysXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    FILE *f = fdopen(fd, "w");
    if (f == nullptr) {
        close(fd);
        unlink(path);
        return false;
    }
    const bool ok = std::fputs("<passes:1000000000>x", f) >= 0;
    const bool closed = std::fclose(f) == 0;
    const bool opened = ok && closed && kb_open_script(path) == 0;
    unlink(path);
    return opened;
}

// The port of a benchmark: the absent port for access_ns < 0 (reads 0xFF, writes vanish:
// a pass at its cheapest, the program's own work alone), else the simulated instrument
// paced at access_ns an access, with the hardware settings it is built with.
inline void use_port(int access_ns) {
    port_set_backend(nullptr);
    if (access_ns < 0) return;
    sim_set_defaults();
    sim_settings.access_ns = access_ns;
    sim_reset();
    port_set_backend(&port_sim_backend);
    hw_settings_for_tests().lpt_base = sim_settings.lpt_base;
    hw_settings_for_tests().fref = sim_settings.fref;
    hw_settings_for_tests().DDS_load_bits = sim_settings.DDS_load_bits;
    hw_settings_for_tests().DDS_MSB_first = sim_settings.DDS_MSB_first;
}

// The ground of a benchmark's linear pass: the default settings, the port of access_ns
// (as use_port), the observers of the passes, the detector table and the endless keyboard.
// Without that keyboard every pass would end at its first point and time nothing: the
// benchmark program then ends with a message.
inline void set_up_sweep(int access_ns) {
    reset_settings();
    use_port(access_ns);
    install_pass_observers();
    fill_detector_table();
    if (open_endless_keyboard()) return;
    std::fprintf(stderr, "cannot write the benchmarks' key script in /tmp\n");
    std::exit(EXIT_FAILURE);
}

// A benchmark shown with its spread: repeated, the median given with the least and the most
// of its repetitions.
constexpr int REPETITIONS = 10;

inline void repeated(benchmark::internal::Benchmark *b) {
    b->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double> &v) {
            return *std::max_element(v.begin(), v.end());
        });
}

// A benchmark whose figure is set against another's: warmed up, then repeated, so that a
// difference is seen beside the spread it has to stand out of.
constexpr double WARM_UP_S = 0.1;

inline void compared(benchmark::internal::Benchmark *b) {
    repeated(b->MinWarmUpTime(WARM_UP_S));
}

// The same linear pass set up two ways, set_up(false) and set_up(true) (each returns the
// frequency step the pass takes), timed in alternate blocks of passes, so that both ways see
// the machine alike however its load changes: the time a pass takes each way (counters
// <off>_us and <on>_us) and what the second adds to the first (<cost>_us, <cost>_percent).
// Register with UseManualTime(): the time shown is that of the timed passes alone.
constexpr double PASS_BLOCK_S = 0.01;     // a block: passes until this long, at least one
constexpr double PASS_REPETITION_S = 0.2; // a repetition: its timed passes at least this long

// How an alternate-passes benchmark is registered: on the absent port (-1), then on the
// simulated instrument at the pace of an ISA printer port, compared, in manual time.
inline void paced_and_unpaced(benchmark::internal::Benchmark *b) {
    compared(b->ArgName("access_ns")->Arg(-1)->Arg(1000));
    b->MinTime(PASS_REPETITION_S)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

template <typename SetUp>
void alternate_passes(benchmark::State &state, SetUp set_up, const std::string &off,
                      const std::string &on, const std::string &cost) {
    using Clock = std::chrono::steady_clock;
    double spent[2] = {0, 0}; // seconds, off and on
    long passes[2] = {0, 0};
    for (auto _ : state) {
        double block = 0;
        for (int way = 0; way < 2; way++) {
            const double incr = set_up(way == 1);
            const auto start = Clock::now();
            std::chrono::duration<double> elapsed{0};
            do {
                lin_sweep_pass(SWEEP_POINTS, incr);
                ++passes[way];
                elapsed = Clock::now() - start;
            } while (elapsed.count() < PASS_BLOCK_S);
            spent[way] += elapsed.count();
            block += elapsed.count();
        }
        state.SetIterationTime(block);
    }
    if (passes[0] == 0 || passes[1] == 0) return;
    const double off_us = spent[0] / static_cast<double>(passes[0]) * 1e6;
    const double on_us = spent[1] / static_cast<double>(passes[1]) * 1e6;
    state.counters[off + "_us"] = off_us;
    state.counters[on + "_us"] = on_us;
    state.counters[cost + "_us"] = on_us - off_us;
    state.counters[cost + "_percent"] = 100 * (on_us / off_us - 1);
}

// main() of a benchmark program with compared benchmarks: the repetitions of them all run in
// a random order, so that each side of a comparison sees the machine as the other does (a
// later --benchmark_enable_random_interleaving=false runs them in turn).
inline int main_interleaved(int argc, char **argv) {
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
