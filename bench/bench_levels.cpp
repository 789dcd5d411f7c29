// What the levels out cost: a linear pass with a 20-segment limit mask against the same
// pass without one, in alternate blocks of passes (the check must stay under 1 % of a pass); and
// the writes of a CSV file and a full-screen PNG dump (each must stay under 20 ms), of what a
// scripted run of the sample setup leaves and of a synthetic case harder than that.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "app/pass_observers.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/program.h"
#include "bench/bench_fixture.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/png_dump.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sim/simulator.h"
#include "sweep/csv_export.h"
#include "sweep/limit_mask.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace {

constexpr int MASK_SEGMENTS = 20;

// Segments across the whole screen, upper and lower in turn, half of them broken by the
// readings, so every point is checked and marks are drawn.
void fill_mask() {
    mask_clear();
    const double start = settings.center - 5 * settings.span;
    const double width = 10 * settings.span / MASK_SEGMENTS;
    for (int k = 0; k < MASK_SEGMENTS; k++) {
        const bool upper = k % 2 == 0;
        const double level = k % 4 < 2 ? (upper ? 20.0 : -120.0) : (upper ? -120.0 : 20.0);
        limit_mask.segments[k] = {upper ? LimitKind::upper : LimitKind::lower, start + k * width,
                                  start + (k + 1) * width, level, level};
    }
    limit_mask.count = MASK_SEGMENTS;
}

// access_ns < 0: the absent port (reads 0xFF, writes vanish), the pass at its cheapest and
// so the hardest case for the mask; else the simulated instrument at that port pace.
double set_up(bool with_mask, int access_ns = -1) {
    bench::set_up_sweep(access_ns);
    if (access_ns >= 0) settings_for_tests().center = 10700;
    mask_clear();
    if (with_mask) fill_mask();
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    lin_sweep_pass(SWEEP_POINTS, incr);
    return incr;
}

// The pass without the mask and with it, in alternate blocks.
void BM_PassWithMask(benchmark::State &state) {
    const int access_ns = static_cast<int>(state.range(0));
    bench::alternate_passes(
        state, [access_ns](bool with_mask) { return set_up(with_mask, access_ns); }, "without",
        "with", "mask");
    state.counters["checked_points"] = mask_verdict().points;
    state.counters["failed_points"] = mask_verdict().failed;
    mask_clear();
    port_set_backend(nullptr);
}
BENCHMARK(BM_PassWithMask)->Apply(bench::paced_and_unpaced);

// What the CSV file and the dump are written of.
enum class Content {
    // Every cell and pixel the hard way: the pass and two memories at every point on the
    // absent port, a mask over the whole span, and a screen sprinkled with a pixel of a
    // changing colour in every 29, harder to compress than the screens the program draws.
    synthetic,
    // A scripted run of the sample setup, as a user makes it: the simulated 10.7 MHz bandpass
    // at full speed with the sample mask, two memories stored, two markers.
    sample_run,
};

constexpr const char *SAMPLE_KEYS = "<passes:2><F1><passes:1><F2><passes:1><Ins><Ins><passes:2>";

// Runs the program on the sample setup (copied beside the benchmarks) in folder, its
// console put away; false when the run did not end well.
bool run_sample(const TempDir &folder) {
    const std::string bin = bench::program_dir();
    std::ifstream sample(bin + "/trolmer.set");
    std::stringstream text;
    text << sample.rdbuf();
    if (text.str().empty()) return false;
    // The first line of a key is the one read.
    const std::string setup = (folder / "test.set").string();
    std::ofstream(setup) << "sim_access_ns=0\ndo_save_traces=0\ndet_cal=" << bin
                         << "/trolmdet.cal\nlimit_file=" << bin << "/bandpass_10m7.msk\n"
                         << text.str();
    const std::string keys = (folder / "keys.txt").string();
    std::ofstream(keys) << SAMPLE_KEYS;
    setenv("TROLMER_KEYS", keys.c_str(), 1);
    setenv("TROLMER_VIDEO", "none", 1);
    std::string program = bin + "/trolmer";
    std::string setup_arg = setup;
    char *argv[] = {program.data(), setup_arg.data(), nullptr};
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const int status = trolmer_main(2, argv);
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(null);
    close(console);
    return status == 0;
}

// Makes what the writes take; false, the benchmark skipped, when it cannot.
bool prepare(benchmark::State &state, Content content, const TempDir &folder) {
    if (content == Content::sample_run) {
        if (run_sample(folder)) return true;
        state.SkipWithError("the sample run failed");
        return false;
    }
    set_up(true);
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        slot_levels[slot].valid = false;
        trace_mem_on[slot] = 0;
    }
    for (int slot = 0; slot < 2; slot++) {
        take_pass_levels(sweep_pass(), &slot_levels[slot]);
        trace_mem_on[slot] = 1;
    }
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            if ((x * 7 + y * 13) % 29 == 0)
                screen_pixels[y][x] = static_cast<uint8_t>((x ^ y) & 15);
    return true;
}

void BM_WriteCsv(benchmark::State &state, Content content) {
    const TempDir folder("bench_levels_");
    if (!prepare(state, content, folder)) return;
    const std::string name = (folder / "levels.csv").string();
    for (auto _ : state)
        if (!write_levels_csv(name.c_str())) state.SkipWithError("cannot write the CSV file");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(name));
    mask_clear();
}
BENCHMARK_CAPTURE(BM_WriteCsv, synthetic, Content::synthetic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteCsv, sample_run, Content::sample_run)->Unit(benchmark::kMillisecond);

void BM_WritePng(benchmark::State &state, Content content) {
    const TempDir folder("bench_levels_");
    if (!prepare(state, content, folder)) return;
    const std::string name = (folder / "shot.png").string();
    for (auto _ : state)
        if (!write_png_dump(name.c_str(), SCREEN_WIDTH, SCREEN_HEIGHT))
            state.SkipWithError("cannot write the PNG file");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(name));
    mask_clear();
}
BENCHMARK_CAPTURE(BM_WritePng, synthetic, Content::synthetic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePng, sample_run, Content::sample_run)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return bench::main_interleaved(argc, argv);
}
