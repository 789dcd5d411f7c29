// What the window costs the sweep's thread. The sweep calls kbhit() after every measured
// point (about 10,000 times a second at a real port's pace) and hands the window thread a
// frame at most about 60 times a second from those calls; the window thread handles the
// events, converts the frame, uploads and presents it on a thread of its own, beside the
// sweep (its CPU time is measured by bench/window_figures.sh). Without a display the window
// benchmarks run on a virtual X server of their own (Xvfb); without that either they are
// skipped, in one line.
//
//   KbhitScript      the call in a scripted run without a window, while keys are held back
//   Kbhit            the call between frames (the common case)
//   FrameHandOver    a frame handed to the window thread: the copy of the surface under
//                    the lock, all that a frame costs the sweep's thread
//   SweepPoint/0|1   a point of a real port's work (105 us) plus a pixel and kbhit(),
//                    without and with the window, their repetitions interleaved; the
//                    difference is what the window costs the sweep
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "bench/bench_fixture.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "tests/virtual_display.h"

namespace {

// A measured point on a real printer port: 104 accesses of about 1 us and its share of the
// pass's own (a pass of 401 points takes 42.2 ms at the least).
constexpr long POINT_WORK_NS = 105000;

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Busy, like the port accesses of one point.
void port_work() {
    const long long end = now_ns() + POINT_WORK_NS;
    while (now_ns() < end) {
    }
}

bool open_window(benchmark::State &state) {
    unsetenv("TROLMER_KEYS");
    setenv("TROLMER_VIDEO", "window", 1);
    if (kb_open() != 0 || !gr_open()) {
        state.SkipWithError("the window did not open");
        return false;
    }
    return true;
}

void open_headless() {
    setenv("TROLMER_VIDEO", "none", 1);
    gr_open();
}

void BM_KbhitScript(benchmark::State &state) {
    char path[] = "/tmp/bench_window_keysXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, "<passes:1000000>x", 17) != 17 || close(fd) != 0 ||
        kb_open_script(path) != 0) {
        state.SkipWithError("cannot write a key script");
        return;
    }
    unlink(path);
    open_headless();
    for (auto _ : state)
        benchmark::DoNotOptimize(kbhit());
    gr_close();
}

void BM_Kbhit(benchmark::State &state) {
    if (!open_window(state)) return;
    int x = 0;
    for (auto _ : state) {
        x = (x + 1) % SCREEN_WIDTH;
        putpixel(x, 100, x & 15); // the sweep keeps the surface changing
        benchmark::DoNotOptimize(kbhit());
    }
    gr_close();
}

void BM_FrameHandOver(benchmark::State &state) {
    if (!open_window(state)) return;
    int x = 0;
    for (auto _ : state) {
        x = (x + 1) % SCREEN_WIDTH;
        putpixel(x, 100, x & 15);
        delay(0); // hands the frame over at once when the surface changed
    }
    gr_close();
}

void BM_SweepPoint(benchmark::State &state) {
    const bool window = state.range(0) != 0;
    if (window) {
        if (!open_window(state)) return;
    } else {
        open_headless();
    }
    int x = 0;
    for (auto _ : state) {
        port_work();
        x = (x + 1) % SCREEN_WIDTH;
        putpixel(x, 200, x & 15);
        benchmark::DoNotOptimize(kbhit());
    }
    gr_close();
}

constexpr double SWEEP_POINT_MIN_S = 1.0; // a repetition: long enough to see a few percent

// A display to open the window on: the one in DISPLAY, else a virtual one of our own.
bool find_display(VirtualDisplay *own) {
    const char *display = std::getenv("DISPLAY");
    if (display && *display) return true;
    return xvfb_installed() && virtual_display_start(own);
}

} // namespace

int main(int argc, char **argv) {
    VirtualDisplay own;
    const bool window = find_display(&own);
    benchmark::RegisterBenchmark("BM_KbhitScript", BM_KbhitScript);
    if (window) {
        benchmark::RegisterBenchmark("BM_Kbhit", BM_Kbhit);
        benchmark::RegisterBenchmark("BM_FrameHandOver", BM_FrameHandOver)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_SweepPoint", BM_SweepPoint)
            ->Arg(0)
            ->Arg(1)
            ->Apply(bench::compared)
            ->Unit(benchmark::kNanosecond)
            ->MinTime(SWEEP_POINT_MIN_S);
    } else {
        benchmark::RegisterBenchmark("BM_SweepPoint", BM_SweepPoint)
            ->Arg(0)
            ->Unit(benchmark::kNanosecond)
            ->MinTime(SWEEP_POINT_MIN_S);
        std::printf("bench_window: no display and no Xvfb: the window benchmarks are skipped.\n");
        std::fflush(stdout);
    }
    const int status = bench::main_interleaved(argc, argv);
    virtual_display_stop(&own);
    return status;
}
