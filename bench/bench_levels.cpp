// What the levels out cost: a linear pass with a 20-segment limit mask against the same
// pass without one, side by side in one run (the check must stay under 1 % of a pass), and
// the writes of a CSV file and a full-screen PNG dump (each must stay under 20 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/pass_observers.h"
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

namespace {

constexpr int MASK_SEGMENTS = 20;

using bench::fill_detector_table;
using bench::open_endless_keyboard;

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
    reset_settings();
    bench::use_port(access_ns);
    install_pass_observers();
    if (access_ns >= 0) settings_for_tests().center = 10700;
    fill_detector_table();
    open_endless_keyboard();
    mask_clear();
    if (with_mask) fill_mask();
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    lin_sweep_pass(SWEEP_POINTS, incr);
    return incr;
}

void BM_PassWithMask(benchmark::State &state) {
    const double incr = set_up(state.range(0) != 0, static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(lin_sweep_pass(SWEEP_POINTS, incr));
    state.counters["checked_points"] = mask_verdict().points;
    state.counters["failed_points"] = mask_verdict().failed;
    mask_clear();
    port_set_backend(nullptr);
}
// Interleaved, so that both see the same machine: the absent port (-1), then the
// simulated instrument at the default pace of an ISA printer port.
BENCHMARK(BM_PassWithMask)
    ->ArgNames({"mask", "access_ns"})
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMicrosecond);

std::string temp_name(const char *ext) {
    return "/tmp/bench_levels_" + std::to_string(getpid()) + ext;
}

void BM_WriteCsv(benchmark::State &state) {
    set_up(true);
    // The pass and two memories with levels, so every column is there.
    for (int slot = 0; slot < 2; slot++) {
        take_pass_levels(sweep_pass(), &slot_levels[slot]);
        trace_mem_on[slot] = 1;
    }
    const std::string name = temp_name(".csv");
    for (auto _ : state)
        if (!write_levels_csv(name.c_str())) state.SkipWithError("cannot write the CSV file");
    unlink(name.c_str());
    mask_clear();
}
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond);

void BM_WritePng(benchmark::State &state) {
    set_up(true);
    // A screen as busy as a sweep leaves it, noise included, to be fair to the compressor.
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            if ((x * 7 + y * 13) % 29 == 0)
                screen_pixels[y][x] = static_cast<uint8_t>((x ^ y) & 15);
    const std::string name = temp_name(".png");
    for (auto _ : state)
        if (!write_png_dump(name.c_str(), SCREEN_WIDTH, SCREEN_HEIGHT))
            state.SkipWithError("cannot write the PNG file");
    unlink(name.c_str());
    mask_clear();
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
