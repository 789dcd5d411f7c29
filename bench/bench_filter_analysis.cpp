// What the filter analysis costs: the same linear pass with the analysis and its readout on
// and off, in alternate blocks of passes, on the absent port and paced like a real port;
// and the analysis of one pass alone.
#include <benchmark/benchmark.h>

#include "app/pass_observers.h"
#include "bench/bench_fixture.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/filter_analysis.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"

namespace {

// The simulated bandpass swept around it, its figures drawn at every complete pass (on) or
// not (off), on the absent port (access_ns < 0) or the simulator paced at access_ns.
double set_up(bool on, int access_ns) {
    bench::set_up_sweep(access_ns);
    settings_for_tests().center = 10700;
    settings_for_tests().span = 50;
    settings_for_tests().filter_analysis = on ? FILTER_PEAK : FILTER_OFF;
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    lin_sweep_pass(SWEEP_POINTS, incr);
    return incr;
}

void BM_FilterPass(benchmark::State &state) {
    const int access_ns = static_cast<int>(state.range(0));
    bench::alternate_passes(
        state, [access_ns](bool on) { return set_up(on, access_ns); }, "off", "on", "analysis");
    settings_for_tests().filter_analysis = FILTER_OFF;
    port_set_backend(nullptr);
}
BENCHMARK(BM_FilterPass)->Apply(bench::paced_and_unpaced);

// The figures of one pass of the simulated bandpass, without drawing them.
void BM_Analyse(benchmark::State &state) {
    set_up(false, 0);
    const SweepPass &pass = sweep_pass();
    for (auto _ : state) {
        FilterFigures fig = analyse_filter(pass.trace_f, pass.trace_r, pass.points, FILTER_PEAK);
        benchmark::DoNotOptimize(fig);
    }
    state.counters["bw_3db_khz"] =
        analyse_filter(pass.trace_f, pass.trace_r, pass.points, FILTER_PEAK).bw_3db;
    port_set_backend(nullptr);
}
BENCHMARK(BM_Analyse)->Apply(bench::repeated)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    return bench::main_interleaved(argc, argv);
}
