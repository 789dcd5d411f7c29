#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/graticule.h"
#include "display/keyboard.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"
#include "tests/sweep/fake_instrument.h"

namespace fi = fake_instrument;

namespace {

// What the sweep measured.
const SweepPass &swept = sweep_pass();

constexpr double FREQ_TOL = 1e-4; // kHz; the 32-bit DDS word resolves about 1e-5 kHz

// Point p of the test sweep (centre 1000 kHz, 1 kHz per division).
double point_freq(int p) {
    return 995.0 + p * 0.025;
}

int point_of(double f) {
    return static_cast<int>(std::lround((f - 995.0) / 0.025));
}

class LinSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        fi::install();
        settings_for_tests().center = 1000.0;
        settings_for_tests().span = 1.0;
        // A count that tells the point apart: 100 + point.
        fi::count_of = [](double f, int) { return 100 + point_of(f); };
    }

    // Runs one sweep call that ends after the given number of complete passes.
    void sweep_passes(int passes) {
        fi::use_script("<passes:" + std::to_string(passes) + ">x");
        sweep(SWEEP_POINTS);
    }

    // The points at which the generator was set after the settling step of the first pass.
    std::vector<int> set_points() {
        std::vector<int> points;
        for (size_t n = 1; n < fi::set_freqs.size(); n++) {
            if (fi::set_freqs[n] < fi::set_freqs[n - 1]) break;
            points.push_back(point_of(fi::set_freqs[n]));
        }
        return points;
    }
};

std::vector<int> every(int first, int step, int last) {
    std::vector<int> v;
    for (int p = first; p <= last; p += step)
        v.push_back(p);
    return v;
}

TEST_F(LinSweep, OnePassStepsFromTheLeftEdgeAndReadsEveryPoint) {
    sweep_passes(1);
    ASSERT_EQ(fi::set_freqs.size(), 401u);
    EXPECT_NEAR(fi::set_freqs[0], 995.0, FREQ_TOL);
    EXPECT_EQ(set_points(), every(1, 1, 400));
    EXPECT_NEAR(swept.trace_f[0], 995.0, 1e-9);
    EXPECT_NEAR(swept.trace_f[200], 1000.0, 1e-9);
    EXPECT_NEAR(swept.trace_f[400], 1005.0, 1e-9);
    for (int p : {0, 1, 200, 400}) {
        EXPECT_NEAR(fi::set_freqs[p], point_freq(p), FREQ_TOL) << p;
        EXPECT_DOUBLE_EQ(swept.trace_r[p], (100 + p) / 100.0) << p;
    }
    // Point 0: ten settling readings, then its own.
    EXPECT_EQ(fi::conversions_at_step(0), 11);
    EXPECT_EQ(fi::conversions_at_step(1), 1);
}

TEST_F(LinSweep, PllSettlesWithAHundredReadings) {
    hw_settings_for_tests().do_PLL = 1;
    sweep_passes(1);
    EXPECT_EQ(fi::conversions_at_step(0), 101);
}

TEST_F(LinSweep, SkippedPointsAreNeitherSetNorRead) {
    struct Case {
        int skip;
        std::vector<int> measured;
    };
    std::vector<int> by3 = every(3, 3, 399);
    by3.push_back(400);
    const Case cases[] = {
        {0, every(1, 1, 400)}, {-2, every(1, 1, 400)}, {3, every(4, 4, 400)}, {2, by3},
        {399, {400}},          {1000, {400}},
    };
    for (const Case &c : cases) {
        SetUp();
        settings_for_tests().skip_points = c.skip;
        sweep_passes(1);
        EXPECT_EQ(set_points(), c.measured) << "skip_points " << c.skip;
        EXPECT_EQ(static_cast<int>(fi::conversions_at.size()), 11 + int(c.measured.size()));
    }
}

TEST_F(LinSweep, SkippedPointsHoldTheLevelFromTheSecondPassOn) {
    settings_for_tests().skip_points = 3;
    sweep_passes(1);
    EXPECT_DOUBLE_EQ(swept.trace_r[2], NOT_MEASURED); // the first pass leaves them unwritten
    EXPECT_DOUBLE_EQ(swept.trace_r[4], 1.04);
    sweep_passes(2);
    EXPECT_DOUBLE_EQ(swept.trace_r[2], 1.00);
    EXPECT_NEAR(swept.trace_f[2], point_freq(2), 1e-9);
    EXPECT_DOUBLE_EQ(swept.trace_r[7], 1.04);
}

TEST_F(LinSweep, StoredTraceHoldsStepsAcrossSkippedPoints) {
    settings_for_tests().skip_points = 3;
    trace_store_request[2] = 1;
    sweep_passes(1);
    EXPECT_EQ(trace_store_request[2], 0);
    EXPECT_EQ(trace_mem_on[2], 1);
    // count 100 + p millivolts at 100 mV per division: row 370 - (0.4 (100 + p) - 0.5)
    EXPECT_EQ(trace_mem[2][0], 330);
    EXPECT_EQ(trace_mem[2][3], 330);
    EXPECT_EQ(trace_mem[2][4], l2y(104));
    EXPECT_EQ(trace_mem[2][400], l2y(500));
}

TEST_F(LinSweep, InterruptedPassLeavesTheStorePending) {
    trace_store_request[0] = 1;
    sweep_passes(0); // the key is there at once: the pass ends after point 1
    EXPECT_EQ(fi::set_freqs.size(), 2u);
    EXPECT_EQ(trace_store_request[0], 1);
    EXPECT_EQ(trace_mem_on[0], 0);
    EXPECT_EQ(swept.scan_no, 1);
}

TEST_F(LinSweep, BandLimitsDropThePointsOutside) {
    settings_for_tests().fbreak_lo = point_freq(100) - 0.01;
    settings_for_tests().fbreak_hi = point_freq(300) + 0.01;
    trace_store_request[1] = 1;
    sweep_passes(1);
    // Every point is still set, but only those in the band are read.
    EXPECT_EQ(fi::set_freqs.size(), 401u);
    EXPECT_EQ(fi::conversions_at_step(0), 10);
    EXPECT_EQ(fi::conversions_at_step(99), 0);
    EXPECT_EQ(fi::conversions_at_step(100), 1);
    EXPECT_EQ(fi::conversions_at_step(301), 0);
    EXPECT_DOUBLE_EQ(swept.trace_r[0], NOT_MEASURED);
    EXPECT_DOUBLE_EQ(swept.trace_r[99], OUT_OF_BAND);
    EXPECT_DOUBLE_EQ(swept.trace_r[100], 2.00);
    EXPECT_DOUBLE_EQ(swept.trace_r[301], OUT_OF_BAND);
    // No segment leads into the band or out of it.
    EXPECT_EQ(trace_mem[1][99], NO_ROW);
    EXPECT_EQ(trace_mem[1][100], l2y(200));
    EXPECT_EQ(trace_mem[1][300], l2y(400));
    EXPECT_EQ(trace_mem[1][301], NO_ROW);
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++) {
        EXPECT_NE(screen_pixels[y][CRT_LEFT + 99], YELLOW);
        EXPECT_NE(screen_pixels[y][CRT_LEFT + 302], YELLOW);
    }
}

// Minimum mode: the first pass only records; later passes show the lower of the first
// pass's reading and their own, always against the first pass.
int minimum_mode_count(double f, int pass) {
    if (pass == 0) return point_of(f) % 2 ? 300 : 100;
    if (pass == 1) return 50; // lower than both: must not carry over into the third pass
    return 200;
}

TEST_F(LinSweep, MinimumModeFirstPassDrawsAndStoresNothing) {
    hw_settings_for_tests().track_offset_alternate = 1;
    fi::count_of = minimum_mode_count;
    trace_store_request[3] = 1;
    sweep_passes(1);
    EXPECT_DOUBLE_EQ(swept.trace_r[0], NOT_MEASURED);
    EXPECT_DOUBLE_EQ(swept.trace_r[5], NOT_MEASURED);
    EXPECT_EQ(swept.first_scan[5], 300);
    EXPECT_EQ(trace_store_request[3], 1);
    EXPECT_EQ(trace_mem_on[3], 0);
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++)
        for (int x = CRT_LEFT; x <= CRT_RIGHT; x++)
            ASSERT_NE(screen_pixels[y][x], YELLOW) << x << "," << y;
}

TEST_F(LinSweep, MinimumModeComparesWithTheFirstPass) {
    hw_settings_for_tests().track_offset_alternate = 1;
    fi::count_of = minimum_mode_count;
    trace_store_request[3] = 1;
    sweep_passes(3);
    EXPECT_EQ(swept.scan_no, 3);
    EXPECT_EQ(trace_mem_on[3], 1);
    EXPECT_EQ(swept.first_scan[5], 300);
    EXPECT_EQ(swept.sum_scan[5], 200);
    EXPECT_EQ(swept.sum_scan[6], 100);
    EXPECT_DOUBLE_EQ(swept.trace_r[5], 2.00);
    EXPECT_DOUBLE_EQ(swept.trace_r[6], 1.00);
    // The store was completed by the second pass, the first complete one that counts.
    EXPECT_EQ(trace_mem[3][5], l2y(50));
    EXPECT_EQ(trace_mem[3][0], l2y(50));
}

TEST_F(LinSweep, EveryCallStartsAfresh) {
    sweep_passes(1);
    settings_for_tests().skip_points = 399;
    sweep_passes(1);
    EXPECT_DOUBLE_EQ(swept.trace_r[200], NOT_MEASURED);
    EXPECT_DOUBLE_EQ(swept.trace_r[400], 5.00);
}

} // namespace
