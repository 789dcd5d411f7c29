#include "sim/access_pacing.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace {

// Accesses made to find the pacing's own cost, each as long as the accesses to be paced
// (so that their waits end alike) but no longer than this: at most a few milliseconds.
constexpr int COST_SAMPLES = 1000;
constexpr long COST_ACCESS_MAX_NS = 2000;
// The cost taken is the mean of the shorter three quarters of the gaps: the clock ticks in
// steps of several nanoseconds, so single gaps read a step long or short and only their
// mean shows the cost; an interruption stretches a few gaps, which are left out. Leaving
// out the longest quarter keeps it under the mean of all gaps, so the program's own time
// is not counted short.
constexpr int COST_KEPT = COST_SAMPLES * 3 / 4;
// Successive samples of a wait lie one read apart, and a wait overshoots its moment by
// less than that; a gap of more than a few reads is an interruption of the machine.
constexpr long STALL_SAMPLES = 4;
constexpr long NS_PER_S = 1000000000L;

// Accesses back to back with no cost taken off yet: each moves the account on by the
// access time and by the whole gap from the previous wait's last sample to its own first
// sample: the clock read, the end of the wait, and the return and the call between.
long measure_clock_cost(long access_ns, PacingProbe probe) {
    pacing.access_ns = std::min(access_ns, COST_ACCESS_MAX_NS);
    pacing.clock_cost = 0;
    pacing.stall_gap = LONG_MAX;
    pacing.running = false;
    probe();
    long gaps[COST_SAMPLES];
    for (long &gap : gaps) {
        const long before = pacing.account_end;
        probe();
        gap = pacing.account_end - before - pacing.access_ns;
    }
    std::nth_element(gaps, gaps + COST_KEPT, gaps + COST_SAMPLES);
    long sum = 0;
    for (int i = 0; i < COST_KEPT; ++i)
        sum += gaps[i];
    return sum > 0 ? sum / COST_KEPT : 0;
}

} // namespace

long pacing_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * NS_PER_S + ts.tv_nsec;
}

PacingState pacing = {pacing_monotonic_ns, 0, 0, 0, false, 0, 0, 0};

void pacing_use_clock(PacingClock clock) {
    pacing.clock = clock != nullptr ? clock : pacing_monotonic_ns;
}

void pacing_start(long access_ns, PacingProbe probe) {
    const long ns = access_ns > 0 ? access_ns : 0;
    pacing.clock_cost = ns > 0 ? measure_clock_cost(ns, probe) : 0;
    pacing.stall_gap = STALL_SAMPLES * pacing.clock_cost;
    pacing.access_ns = ns;
    pacing.running = false;
    pacing.account_end = 0;
    pacing.last_sample = 0;
    pacing.own_total = 0;
}

long pacing_own_ns() {
    return pacing.own_total;
}

long pacing_clock_cost() {
    return pacing.clock_cost;
}

long pacing_stall_gap() {
    return pacing.stall_gap;
}
