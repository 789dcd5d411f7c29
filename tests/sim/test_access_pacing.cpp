// Simulated port accesses take their time like a real port's: n accesses never take less
// than n access times plus the program's own time between them, a stall of the machine is
// never made up by shorter accesses later, and the pacing's own costs (the clock reads, a
// wait's overshoot) do not add up.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

#include "sim/access_pacing.h"
#include "sim/simulator.h"

namespace {

constexpr int BASE = 0x378;
constexpr long ACCESS_NS = 1000;

// A clock that moves only when it is read (by step) or when the test lets time pass; one
// read can be made to find the machine stalled, and every so many reads can come late.
long fake_now = 0;
long fake_step = 0;
int stall_in_reads = 0; // the read that many reads from now comes stall_ns late
long stall_ns = 0;
int late_every = 0; // 0 = never
long late_ns = 0;
long fake_reads = 0;

long fake_clock() {
    fake_now += fake_step;
    if (stall_in_reads > 0 && --stall_in_reads == 0) fake_now += stall_ns;
    if (late_every > 0 && ++fake_reads % late_every == 0) fake_now += late_ns;
    return fake_now;
}

void start_sim(long access_ns) {
    sim_set_defaults();
    sim_settings.access_ns = static_cast<int>(access_ns);
    sim_settings.noise_db = 0.0;
    sim_reset();
}

// Alternating data writes and status reads, as the serial loaders make them.
void access(int i) {
    if (i % 2 == 0)
        sim_port_write(BASE, static_cast<uint8_t>(i & 0x0F));
    else
        sim_port_read(BASE + 1);
}

struct FakeCase {
    const char *what;
    long access_ns;
    long step;     // the clock's own cost: every read moves it on by this
    long work_ns;  // the program's own time after every access
    long stall_ns; // the machine stalls in the middle of one access's wait
};

void PrintTo(const FakeCase &c, std::ostream *os) {
    *os << c.what;
}

class FakeClock : public ::testing::Test {
  protected:
    void use_fake_clock(long step) {
        fake_now = 0;
        fake_step = step;
        stall_in_reads = 0;
        late_every = 0;
        pacing_use_clock(fake_clock);
    }
    void TearDown() override {
        pacing_use_clock(nullptr);
        start_sim(0);
    }
};

class FakeClockPacing : public FakeClock, public ::testing::WithParamInterface<FakeCase> {
  protected:
    void SetUp() override { use_fake_clock(GetParam().step); }
};

TEST_P(FakeClockPacing, TakesTheAccessTimesAndTheWorkAndNoMore) {
    const FakeCase &c = GetParam();
    constexpr int N = 400;
    start_sim(c.access_ns);
    stall_ns = c.stall_ns;
    const long t0 = fake_now;
    for (int i = 0; i < N; ++i) {
        // A few reads into the wait of the middle access.
        if (i == N / 2 && c.stall_ns > 0) stall_in_reads = 5;
        access(i);
        fake_now += c.work_ns;
    }
    const long elapsed = fake_now - t0;
    const long owed = N * c.access_ns + N * c.work_ns + c.stall_ns;
    // Never less: the stall is made up neither within its access nor by later ones.
    EXPECT_GE(elapsed, owed) << c.what;
    // The clock reads and the overshoots do not add up: within a few clock steps in all.
    EXPECT_LE(elapsed, owed + 3 * c.step) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeClockPacing,
    ::testing::Values(FakeCase{"back to back", ACCESS_NS, 30, 0, 0},
                      FakeCase{"with work", ACCESS_NS, 30, 170, 0},
                      FakeCase{"coarse clock", ACCESS_NS, 70, 5, 0},
                      FakeCase{"short accesses", 200, 30, 10, 0},
                      FakeCase{"stall in a wait", ACCESS_NS, 30, 0, 50000},
                      FakeCase{"stall in a wait, with work", ACCESS_NS, 30, 170, 50000},
                      FakeCase{"stall shorter than an access", ACCESS_NS, 30, 20, 700},
                      FakeCase{"no pacing", 0, 30, 40, 0}));

TEST_F(FakeClock, TheCostIsTheUsualGapBetweenAccesses) {
    use_fake_clock(30);
    start_sim(ACCESS_NS);
    EXPECT_EQ(pacing_clock_cost(), 30);
    // Reads that come late now and then are not the clock's usual cost.
    late_every = 5;
    late_ns = 200;
    start_sim(ACCESS_NS);
    EXPECT_EQ(pacing_clock_cost(), 30);
}

// The machine's own clock: with and without work, and with the machine put to sleep
// between accesses, n accesses never take less than n access times and the work. A lower
// bound: it holds however fast or loaded the machine is.
long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// Busy work of at least ns; returns the time it took.
long work(long ns) {
    const long start = now_ns();
    long t = start;
    while (t - start < ns)
        t = now_ns();
    return t - start;
}

long sleep_a_while() {
    const long start = now_ns();
    const timespec pause = {0, 50000};
    nanosleep(&pause, nullptr);
    return now_ns() - start;
}

TEST(MachineClockPacing, NeverFasterThanThePort) {
    struct Case {
        const char *what;
        long work_ns;
        int sleep_every; // 0 = never
    };
    constexpr int N = 2000;
    for (const Case &c : {Case{"back to back", 0, 0}, Case{"with work", 300, 0},
                          Case{"with sleeps", 0, 250}, Case{"with work and sleeps", 150, 100}}) {
        start_sim(ACCESS_NS);
        long spent = 0;
        const long t0 = now_ns();
        for (int i = 0; i < N; ++i) {
            access(i);
            if (c.work_ns > 0) spent += work(c.work_ns);
            if (c.sleep_every > 0 && i % c.sleep_every == 0) spent += sleep_a_while();
        }
        const long elapsed = now_ns() - t0;
        EXPECT_GE(elapsed, N * ACCESS_NS + spent) << c.what;
    }
    start_sim(0);
}

} // namespace
