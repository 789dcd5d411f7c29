/*
 * Runs the logarithmic sweep on a fake instrument and checks the frequencies set, the readings
 * taken, the stored traces and the decade line. Each test adjusts settings or the count function,
 * scripts a key that ends the sweep, then compares the shared sweep results and screen with the
 * fake's records. Settings must be in place before the sweep call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/remote_state.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "sweep/log_sweep.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"
#include "tests/sweep/fake_instrument.h"

namespace fi = fake_instrument;

namespace {

// What the sweep measured.
const SweepPass &swept = sweep_pass();

constexpr double FREQ_TOL = 1e-4; // kHz

class LogSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        fi::install();
        settings_for_tests().logsweep = 1;
        settings_for_tests().center = 100.0;
        settings_for_tests().decades = 2.0;
        // Bottom of the screen, well away from the graticule rows looked at below.
        fi::count_of = [](double, int) { return 0; };
    }

    // The sweep runs until a key arrives, so the scripted x after the given passes is what makes
    // the call return. With 0 the key already waits and cuts the first pass short.
    void sweep_passes(int passes) {
        fi::use_script("<passes:" + std::to_string(passes) + ">x");
        log_sweep(SWEEP_POINTS);
    }

    // Two decades are divided by 401, not by the 400 steps between the end points, so the sweep
    // spans slightly less than 10 to 1000 kHz: point 0 is 10.0576 and point 400 is 994.27.
    static double point_freq(int p) {
        const double mult = std::pow(10.0, 2.0 / 401);
        return 100.0 / std::pow(mult, 200) * std::pow(mult, p);
    }
};

TEST_F(LogSweep, PointsStepInEqualRatiosAroundTheCentre) {
    sweep_passes(1);
    ASSERT_EQ(fi::set_freqs.size(), 401u);
    EXPECT_NEAR(swept.trace_f[0], 10.0576, 1e-4);
    EXPECT_NEAR(swept.trace_f[200], 100.0, 1e-9);
    EXPECT_NEAR(swept.trace_f[400], 994.27, 1e-2);
    EXPECT_NEAR(swept.trace_f[1] / swept.trace_f[0], 1.0115504, 1e-7);
    for (int p : {0, 1, 200, 400})
        EXPECT_NEAR(fi::set_freqs[p], swept.trace_f[p], FREQ_TOL) << p;
    EXPECT_EQ(fi::conversions_at_step(0), 11);
}

TEST_F(LogSweep, SkippedPointsAreWrittenInEveryPass) {
    settings_for_tests().skip_points = 3;
    fi::count_of = [](double f, int) { return static_cast<int>(f); };
    sweep_passes(1);
    // Three skipped points make a stride of four: points 0, 4, 8 to 400, which is 101 settings.
    // Entry 1 is therefore point 4.
    EXPECT_EQ(fi::set_freqs.size(), 101u);
    EXPECT_NEAR(fi::set_freqs[1], point_freq(4), FREQ_TOL);
    EXPECT_NEAR(swept.trace_f[2], point_freq(2), 1e-9);
    EXPECT_DOUBLE_EQ(swept.trace_r[2], swept.trace_r[0]); // the level of point 0, held
    EXPECT_DOUBLE_EQ(swept.trace_r[4], static_cast<int>(fi::set_freqs[1]) / 100.0);
}

TEST_F(LogSweep, OutOfBandPointsAreReadButDropped) {
    settings_for_tests().fbreak_lo = 20.0; // above point 0, which is used all the same
    settings_for_tests().fbreak_hi = 500.0;
    fi::count_of = [](double f, int) { return 1000 + static_cast<int>(f); };
    trace_store_request[0] = 1;
    sweep_passes(1);
    // Point 0 lies at 10.0576 kHz, cut to 10, so the count is 1010 and the level 10.10.
    EXPECT_DOUBLE_EQ(swept.trace_r[0], 10.10);
    EXPECT_EQ(trace_mem[0][0], l2y(1010));
    EXPECT_DOUBLE_EQ(swept.trace_r[1], OUT_OF_BAND);
    EXPECT_EQ(trace_mem[0][1], NO_ROW);
    EXPECT_DOUBLE_EQ(swept.trace_r[400], OUT_OF_BAND);
    EXPECT_EQ(trace_mem[0][400], NO_ROW);
    // The tolerance allows one count: a frequency set just under 100 kHz truncates to 99 and reads
    // 10.99.
    EXPECT_NEAR(swept.trace_r[200], 11.00, 0.011);
    // Every point is read, in the band or not.
    EXPECT_EQ(fi::conversions_at.size(), 411u);
    EXPECT_EQ(trace_mem_on[0], 1);
}

TEST_F(LogSweep, InterruptedPassLeavesTheStorePending) {
    trace_store_request[7] = 1;
    sweep_passes(0);
    EXPECT_EQ(fi::set_freqs.size(), 2u);
    EXPECT_EQ(trace_store_request[7], 1);
    EXPECT_EQ(trace_mem_on[7], 0);
}

TEST_F(LogSweep, EveryPassDrawsTheDecadeLine) {
    sweep_passes(2);
    // Searched for rather than taken as 200, since rounding may leave point 200 just below 100
    // kHz.
    int first = 0;
    while (swept.trace_f[first] < 100.0)
        first++;
    // Row 100 lies on no horizontal line: only a solid decade line is green there.
    EXPECT_EQ(screen_pixels[100][CRT_LEFT + first], GREEN);
    EXPECT_EQ(screen_pixels[100][CRT_LEFT + first - 1], BLACK);
    EXPECT_EQ(screen_pixels[100][CRT_LEFT + first + 1], BLACK);
    // The pass ends at 994.27 kHz, short of the next decade.
    EXPECT_EQ(next_decade_marker, 1000.0);
}

TEST_F(LogSweep, WithoutPositiveCentreNothingIsMeasuredButPassesEnd) {
    for (double c : {0.0, -5.0, std::nan("")}) {
        SetUp();
        settings_for_tests().center = c;
        trace_store_request[1] = 1;
        // Set beforehand so that finding it false shows the sweep cleared it.
        last_pass_levels.valid = true;
        const long kept = remote_passes_kept();
        sweep_passes(3); // returns only if the passes end
        EXPECT_TRUE(fi::set_freqs.empty()) << c;
        EXPECT_TRUE(fi::conversions_at.empty()) << c;
        EXPECT_EQ(trace_store_request[1], 1) << c;
        // Each counts as complete for what waits for a pass, and none leaves levels.
        EXPECT_GE(remote_passes_kept() - kept, 3) << c;
        EXPECT_FALSE(last_pass_levels.valid) << c;
    }
}

} // namespace
