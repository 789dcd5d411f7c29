// The pass and its observers: what each is told, in what order, by either sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sweep/lin_sweep.h"
#include "sweep/log_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"
#include "tests/sweep/fake_instrument.h"

namespace fi = fake_instrument;

namespace {

// One thing an observer was told: 'b' a sweep call begun, 'p' a point, 'e' a pass ended;
// at a measured point the rows of its segment's ends and the level read there.
struct Told {
    char what;
    int i;
    bool measured;
    int prev_x;
    int prev_row;
    int row;
    double level;
    bool complete;
};
std::vector<Told> told;
std::vector<std::string> order;

void begun(const SweepPass &) {
    told.push_back({'b', 0, false, 0, 0, 0, 0, false});
}
void point(const SweepPass &pass, int i, bool measured) {
    if (measured)
        told.push_back({'p', i, true, pass.prev_x, pass.rows[pass.prev_x], pass.rows[i],
                        pass.trace_r[i], false});
    else
        told.push_back({'p', i, false, 0, 0, 0, 0, false});
}
void ended(const SweepPass &pass) {
    told.push_back({'e', 0, false, 0, 0, 0, 0, pass.complete});
}

constexpr PassObserver RECORDER[] = {{begun, point, ended, false}};

class SweepPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fi::install();
        observe_passes(RECORDER, 1);
        told.clear();
        order.clear();
        settings_for_tests().center = 1000.0;
        settings_for_tests().span = 1.0;
        // A level for every frequency, so that the rows differ from point to point.
        fi::count_of = [](double f, int) { return static_cast<int>(100 * (f - 980.0)); };
    }
    void TearDown() override { fi::install(); }
};

// With two points skipped after each measured one and the first few below the band, every
// point is told once in order, the skipped ones as not measured; a measured point's
// segment starts at the measured point before it, at that point's row.
TEST_F(SweepPassTest, EveryPointIsToldInOrderThenTheEnd) {
    struct Case {
        const char *name;
        int log;
    };
    for (const Case c : {Case{"linear", 0}, Case{"logarithmic", 1}}) {
        SetUp();
        settings_for_tests().skip_points = 2;
        if (c.log) {
            settings_for_tests().center = 1000.0;
            settings_for_tests().decades = 0.01; // about 989 to 1011 kHz
        }
        settings_for_tests().fbreak_lo = 995.0 + 10 * 0.025 - 0.01;
        fi::use_script("<passes:1>x");
        if (c.log)
            log_sweep(SWEEP_POINTS);
        else
            sweep(SWEEP_POINTS);

        // One pass (the key waits for its end), then the call ends.
        ASSERT_EQ(told.size(), 1u + SWEEP_POINTS + 1u) << c.name;
        EXPECT_EQ(told.front().what, 'b') << c.name;
        EXPECT_EQ(told.back().what, 'e') << c.name;
        EXPECT_TRUE(told.back().complete) << c.name;
        // Point 0 starts the trace: the logarithmic sweep reads it whatever the band says.
        EXPECT_EQ(told[1].measured, c.log != 0) << c.name;
        int outside_points = 0;
        int prev = 0, prev_row = told[1].measured ? told[1].row : NO_ROW;
        for (int i = 1; i < SWEEP_POINTS; i++) {
            const Told &t = told[1 + i];
            ASSERT_EQ(t.what, 'p') << c.name << " " << i;
            ASSERT_EQ(t.i, i) << c.name;
            EXPECT_EQ(t.measured, i % 3 == 0 || i == SWEEP_POINTS - 1) << c.name << " " << i;
            if (!t.measured) continue;
            EXPECT_EQ(t.prev_x, prev) << c.name << " " << i;
            EXPECT_EQ(t.prev_row, prev_row) << c.name << " " << i;
            // Below the band the trace breaks off.
            const bool outside = t.level == OUT_OF_BAND;
            outside_points += outside ? 1 : 0;
            EXPECT_EQ(t.row, outside ? NO_ROW : l2y(static_cast<int>(std::lround(t.level * 100))))
                << c.name << " " << i;
            prev = i;
            prev_row = t.row;
        }
        EXPECT_GE(outside_points, 3) << c.name;
    }
}

// The list is the observers' own: told in its order, and an addition not at all on the
// classic screen.
void first_ended(const SweepPass &) {
    order.push_back("first");
}
void addition_begun(const SweepPass &) {
    order.push_back("addition begun");
}
void addition_ended(const SweepPass &) {
    order.push_back("addition");
}
void last_ended(const SweepPass &) {
    order.push_back("last");
}
constexpr PassObserver THREE[] = {{nullptr, nullptr, first_ended, false},
                                  {addition_begun, nullptr, addition_ended, true},
                                  {nullptr, nullptr, last_ended, false}};

TEST_F(SweepPassTest, ToldInTheirOrderAdditionsNotOnTheClassicScreen) {
    observe_passes(THREE, 3);
    fi::use_script("<passes:1>x");
    sweep(SWEEP_POINTS);
    EXPECT_EQ(order, (std::vector<std::string>{"addition begun", "first", "addition", "last"}));
    order.clear();
    settings_for_tests().classic = 1;
    fi::use_script("<passes:1>x");
    sweep(SWEEP_POINTS);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
    settings_for_tests().classic = 0;
}

// Two transformations: each takes what the one before returned; the pass shows the last
// one's level at its row and keeps the reading as it came; with classic=1 none runs.
int add_one_db(const SweepPass &, int, int level) {
    return level + 100;
}
int doubled(const SweepPass &, int, int level) {
    return 2 * level;
}
constexpr PassTransform TWO[] = {{add_one_db}, {doubled}};

TEST_F(SweepPassTest, TransformationsRunInTheirOrderOnTheReadingKept) {
    transform_passes(TWO, 2);
    for (const int classic : {0, 1}) {
        settings_for_tests().classic = classic;
        fi::use_script("<passes:1>x");
        told.clear();
        sweep(SWEEP_POINTS);
        const SweepPass &pass = sweep_pass();
        const int p = SWEEP_POINTS / 2;
        ASSERT_TRUE(has_reading(pass, p));
        const double raw = pass.raw_r[p];
        EXPECT_DOUBLE_EQ(pass.trace_r[p], classic ? raw : 2 * (raw + 1.0)) << classic;
        EXPECT_EQ(pass.rows[p], l2y(static_cast<int>(std::lround(pass.trace_r[p] * 100))));
    }
    settings_for_tests().classic = 0;
    transform_passes(nullptr, 0);
}

} // namespace
