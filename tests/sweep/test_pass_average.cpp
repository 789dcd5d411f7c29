// The average over passes: the mean it shows at each point, the count it holds, and what
// restarts it.
#include "sweep/pass_average.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "setup/settings.h"
#include "tests/settings_for_tests.h"

namespace {

constexpr SweepGrid LINEAR = {false, 10000.0, 5.0};

// A level of pass j at point i: negative, different at every point and pass, so that the
// means have halves to round.
int level_of(int j, int i) {
    return -3000 + 37 * j * (j % 3) + i;
}

class PassAverageTest : public ::testing::Test {
  protected:
    SweepPass pass{};

    void SetUp() override {
        settings_for_tests() = Settings{};
        settings_for_tests().average = 4;
    }
    void TearDown() override {
        settings_for_tests() = Settings{};
        begin(LINEAR); // averaging off again for the tests that follow
    }

    void begin(const SweepGrid &grid) {
        lay_out_pass(&pass, grid, SWEEP_POINTS);
        pass.records_only = false;
        average_sweep_begun(pass);
    }
    // One pass of levels level_of(j, i); the shown level of every point.
    std::vector<int> run(int j, bool complete = true) {
        std::vector<int> shown(SWEEP_POINTS);
        for (int i = 0; i < SWEEP_POINTS; i++)
            shown[i] = average_level(pass, i, level_of(j, i));
        pass.complete = complete;
        average_pass_ended(pass);
        return shown;
    }
    // The mean of passes first..last of level_of at point i, rounded as a level is.
    static int mean_of(int first, int last, int i) {
        double sum = 0;
        for (int j = first; j <= last; j++)
            sum += level_of(j, i);
        return static_cast<int>(std::lround(sum / (last - first + 1)));
    }
};

// Pass j shows the mean of itself and the passes before it, at most N in all; k counts
// the complete passes up to N and stays there.
TEST_F(PassAverageTest, MeanOfTheLastNPassesAndKUpToN) {
    begin(LINEAR);
    EXPECT_EQ(average_passes(), 0);
    for (int j = 0; j < 10; j++) {
        const std::vector<int> shown = run(j);
        const int first = std::max(0, j - 3);
        for (int i = 0; i < SWEEP_POINTS; i++)
            ASSERT_EQ(shown[i], mean_of(first, j, i)) << "pass " << j << " point " << i;
        EXPECT_EQ(average_passes(), std::min(j + 1, 4)) << j;
    }
}

// A pass that was interrupted, or that only recorded (the minimum mode's first), is not
// one of the passes averaged; off, or with classic=1, the level is the reading.
TEST_F(PassAverageTest, OnlyCompletePassesJoinAndOffShowsTheReading) {
    begin(LINEAR);
    run(0);
    run(1, false);
    pass.records_only = true;
    run(2);
    pass.records_only = false;
    EXPECT_EQ(average_passes(), 1);
    const std::vector<int> shown = run(3);
    EXPECT_EQ(shown[7], static_cast<int>(std::lround((level_of(0, 7) + level_of(3, 7)) / 2.0)));

    for (const bool classic : {false, true}) {
        settings_for_tests().average = classic ? 16 : 1;
        settings_for_tests().classic = classic ? 1 : 0;
        EXPECT_FALSE(average_on());
        begin(LINEAR);
        run(4);
        EXPECT_EQ(run(5)[7], level_of(5, 7)) << classic;
        EXPECT_EQ(average_passes(), 0);
    }
}

// What changes what is measured restarts the average; the view does not.
TEST_F(PassAverageTest, RestartsWhenTheSweepMeasuresOtherwise) {
    struct Change {
        const char *name;
        void (*apply)(Settings &s, SweepGrid &g);
        bool restarts;
    };
    const Change changes[] = {
        {"reference line", [](Settings &s, SweepGrid &) { s.refline = -30; }, false},
        {"scale", [](Settings &s, SweepGrid &) { s.dBperdiv = 2; }, false},
        {"title", [](Settings &s, SweepGrid &) { s.title[0] = 'x'; }, false},
        {"wait states", [](Settings &s, SweepGrid &) { s.wait_states = 5; }, false},
        {"centre", [](Settings &, SweepGrid &g) { g.start += 100; }, true},
        {"span", [](Settings &, SweepGrid &g) { g.step *= 2; }, true},
        {"sweep type",
         [](Settings &, SweepGrid &g) {
             g.log = true;
             g.step = 1.01;
         },
         true},
        {"ADC mode", [](Settings &s, SweepGrid &) { s.ADC_mode = 1; }, true},
        {"linear display", [](Settings &s, SweepGrid &) { s.linear = 1; }, true},
        {"sin x/x", [](Settings &s, SweepGrid &) { s.do_sinx = !s.do_sinx; }, true},
        {"generator correction", [](Settings &s, SweepGrid &) { s.do_gencorr = !s.do_gencorr; },
         true},
        {"attenuator", [](Settings &s, SweepGrid &) { s.ext_atten = 10; }, true},
        {"points skipped", [](Settings &s, SweepGrid &) { s.skip_points = 3; }, true},
        {"passes averaged", [](Settings &s, SweepGrid &) { s.average = 8; }, true},
    };
    for (const Change &c : changes) {
        settings_for_tests() = Settings{};
        begin(LINEAR); // off: the case starts afresh
        settings_for_tests().average = 4;
        begin(LINEAR);
        run(0);
        run(1);
        ASSERT_EQ(average_passes(), 2);
        SweepGrid grid = LINEAR;
        c.apply(settings_for_tests(), grid);
        begin(grid);
        EXPECT_EQ(average_passes(), c.restarts ? 0 : 2) << c.name;
        // After a restart the next pass shows its own levels.
        const int shown = run(2)[5];
        EXPECT_EQ(shown == level_of(2, 5), c.restarts) << c.name;
    }
}

} // namespace
