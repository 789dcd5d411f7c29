// The hold trace's arithmetic and the rule that restarts it.
#include "sweep/pass_hold.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds one pass with readings at points 0 to 2 only; passing NaN for any of them makes that
// point one without a reading.
TraceLevels levels_of(double a, double b, double c) {
    TraceLevels t;
    t.valid = true;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        t.f[p] = 1000.0 + p;
        t.level[p] = std::nan("");
    }
    t.level[0] = a;
    t.level[1] = b;
    t.level[2] = c;
    return t;
}

struct HoldCase {
    int mode;
    double expected[3];
};

class HoldTake : public ::testing::TestWithParam<HoldCase> {};

// Three passes; the middle one has no reading at point 1 and the first none at point 2.
TEST_P(HoldTake, KeepsTheExtremeOfEveryPoint) {
    const HoldCase c = GetParam();
    HoldTrace hold;
    const double nan = std::nan("");
    // Point 1 goes -20, none, -25: the gap must leave -20 standing, so the maximum ends at -20 and
    // the minimum at -25. Point 2 starts with none, so -30 has to replace the NaN before -28 is
    // compared with it.
    hold_take(&hold, levels_of(-10, -20, nan), c.mode);
    hold_take(&hold, levels_of(-5, nan, -30), c.mode);
    hold_take(&hold, levels_of(-7, -25, -28), c.mode);
    EXPECT_EQ(hold.passes, 3);
    for (int p = 0; p < 3; p++)
        EXPECT_DOUBLE_EQ(hold.levels.level[p], c.expected[p]) << p;
    // No pass read point 3, so it must still be NaN; NaN equals nothing, itself included, hence
    // isnan.
    EXPECT_TRUE(std::isnan(hold.levels.level[3]));
}

INSTANTIATE_TEST_SUITE_P(Modes, HoldTake,
                         ::testing::Values(HoldCase{HOLD_MAX, {-5, -20, -28}},
                                           HoldCase{HOLD_MIN, {-10, -25, -30}}));

TEST(HoldTake, ARestartTakesThePassAsItIs) {
    HoldTrace hold;
    hold_take(&hold, levels_of(-5, -5, -5), HOLD_MAX);
    // Zeroing the count alone is the restart: the old -5 stays in the levels, and would win over
    // -9 as a maximum if the next pass were still compared with it.
    hold.passes = 0;
    hold_take(&hold, levels_of(-9, -8, -7), HOLD_MAX);
    EXPECT_DOUBLE_EQ(hold.levels.level[0], -9);
    EXPECT_EQ(hold.passes, 1);
}

// What measures otherwise restarts the hold; the view and the pacing do not.
TEST(MeasuresAlike, OnlyWhatIsMeasuredCounts) {
    // Two arrays with equal contents, so that frequencies have to be compared by value and not by
    // address.
    double f[SWEEP_POINTS], g[SWEEP_POINTS];
    for (int p = 0; p < SWEEP_POINTS; p++)
        f[p] = g[p] = 10000.0 + p;
    const PassSettings base{};
    struct Change {
        void (*apply)(PassSettings *);
        bool alike;
    };
    const Change changes[] = {
        {[](PassSettings *s) { s->refline = -20; }, true},
        {[](PassSettings *s) { s->dBperdiv = 5; }, true},
        {[](PassSettings *s) { s->wait_states = 50; }, true},
        {[](PassSettings *s) { s->ADC_mode = 1; }, false},
        {[](PassSettings *s) { s->linear = 1; }, false},
        {[](PassSettings *s) { s->do_sinx = 1; }, false},
        {[](PassSettings *s) { s->do_gencorr = 1; }, false},
        {[](PassSettings *s) { s->emphasis_dB = 3; }, false},
        {[](PassSettings *s) { s->ext_atten = 10; }, false},
        {[](PassSettings *s) { s->fofs = 455; }, false},
        {[](PassSettings *s) { s->normalize = 1; }, false},
        {[](PassSettings *s) { s->normalize_serial = 7; }, false}, // the memory stored again
    };
    for (const Change &c : changes) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        PassSettings other = base;
        c.apply(&other);
        EXPECT_EQ(measures_alike(base, f, other, g), c.alike);
    }
    EXPECT_TRUE(measures_alike(base, f, base, g));
    // The settings are equal here, so the one differing frequency alone must decide.
    g[200] += 1; // another frequency at one point: another span or centre
    EXPECT_FALSE(measures_alike(base, f, base, g));
}

} // namespace
