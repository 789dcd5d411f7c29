// The time a simulated port access takes, spent the way an ISA printer port spends it:
// every access ends one access time after the previous one ended plus the program's own
// time between the two. The pacing keeps its own account of the port's time, so neither
// the busy wait's overshoot nor the cost of reading the clock adds up over a pass, and a
// stall of the machine only ever lengthens the account: neither the access it falls in
// nor a later one is shortened to make up for it.
#pragma once

// A monotonic clock in nanoseconds.
using PacingClock = long (*)();

// The machine's monotonic clock.
long pacing_monotonic_ns();

// The clock the pacing reads (nullptr: the machine's); a pacing_start follows a change.
void pacing_use_clock(PacingClock clock);

// A paced access that changes nothing, made the way the program makes its accesses.
using PacingProbe = void (*)();

// Starts a fresh account for accesses of access_ns each (0 = no pacing) and measures, on
// accesses made back to back with probe, the pacing's own cost between two accesses (the
// clock read, the end of the wait, the return and the next call), which is then not
// counted as access time.
void pacing_start(long access_ns, PacingProbe probe);

// The account, kept here so that the two functions below inline into the simulator's
// register access: they run at every port access.
struct PacingState {
    PacingClock clock;
    long access_ns;
    long clock_cost;  // the pacing's own time between two accesses, not access time
    long stall_gap;   // a longer gap between two samples is an interruption
    bool running;     // an access has ended since the start
    long account_end; // when the previous access ended, by the port's account
    long last_sample; // the clock sample that ended the previous access's wait
    long own_total;   // the program's own time between accesses since the start, ns
};
extern PacingState pacing;

// The start of an access: returns the moment, by the port's account, at which it ends.
inline long pacing_enter() {
    const long now = pacing.clock();
    if (!pacing.running) return now + pacing.access_ns;
    // The program's own time since the previous access: what passed since that access's
    // last sample, less the pacing's own cost that lies between the two samples anyway.
    long own = now - pacing.last_sample - pacing.clock_cost;
    if (own < 0) own = 0;
    pacing.own_total += own;
    return pacing.account_end + own + pacing.access_ns;
}

// Waits until that moment, which ends the access.
inline void pacing_leave(long end) {
    long t = pacing.clock();
    while (t < end) {
        const long next = pacing.clock();
        // An interruption between two samples is the machine's time, not the port's: the
        // wait goes on after it for what was left.
        if (next - t > pacing.stall_gap) end += next - t - pacing.clock_cost;
        t = next;
    }
    // The next access takes back a sample's overshoot; an interruption before the first
    // sample stays spent.
    pacing.account_end = t - end > pacing.stall_gap ? t - pacing.stall_gap : end;
    pacing.last_sample = t;
    pacing.running = true;
}

// What pacing_start measured as the pacing's own cost: the mean of the shorter three
// quarters of the gaps from one access's last clock sample to the next one's first, for
// accesses made back to back, ns.
long pacing_clock_cost();
// The program's own time between accesses, as the account above counts it, since the start.
long pacing_own_ns();
// The longest gap between two samples of a wait that is still the clock's own; a longer
// one is an interruption of the machine, and that time stays spent. It is also the most
// overshoot of a wait that the next access takes back.
long pacing_stall_gap();
