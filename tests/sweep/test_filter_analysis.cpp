// The filter analysis's figures on shapes whose edges a straight line between points finds
// exactly: flanks straight in dB, points 1 kHz apart from 800 to 1200 kHz.
#include "sweep/filter_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "setup/settings.h"
#include "sweep/sweep_pass.h"

namespace {

constexpr double F_START = 800.0, CENTRE = 1000.0;
constexpr double NaN = NOT_MEASURED_FIGURE;

using Shape = std::function<double(double f)>;

// A bandpass top dB high, flat within half_flat kHz of 1000 kHz, falling by slope dB/kHz
// outside down to top - depth.
Shape bandpass(double top, double half_flat, double slope, double depth) {
    return [=](double f) {
        const double fall = std::fmax(0.0, std::fabs(f - CENTRE) - half_flat) * slope;
        return top - std::fmin(fall, depth);
    };
}

// A notch in a passband top dB high, falling by slope dB/kHz from half_width kHz of
// 1000 kHz inwards, down to top - depth.
Shape notch(double top, double half_width, double slope, double depth) {
    return [=](double f) {
        const double fall = std::fmax(0.0, half_width - std::fabs(f - CENTRE)) * slope;
        return top - std::fmin(fall, depth);
    };
}

// shape with the points from lo to hi (kHz) at level.
Shape with(Shape shape, double lo, double hi, double level) {
    return [=](double f) { return f >= lo && f <= hi ? level : shape(f); };
}

// The widths of the two shapes at depth d.
double bp_width(double half_flat, double slope, double d) {
    return 2 * (half_flat + d / slope);
}
double notch_width(double half_width, double slope, double d) {
    return 2 * (half_width - d / slope);
}
double geometric_centre(double width) {
    return std::sqrt((CENTRE - width / 2) * (CENTRE + width / 2));
}

struct Case {
    const char *name;
    Shape shape;
    int mode;
    int points;
    FilterFigures expected;
};

// Bandpass: -2 dB flat over 20 kHz, 0.7 dB/kHz flanks (edges between points).
const Shape BP = bandpass(-2, 10, 0.7, 70);
const double BP3 = bp_width(10, 0.7, 3), BP6 = bp_width(10, 0.7, 6);
FilterFigures bandpass_figures(int deep_db, double ripple) {
    const double deep = deep_db ? bp_width(10, 0.7, deep_db) : NaN;
    return {.mode = FILTER_PEAK,
            .found = true,
            .center = geometric_centre(BP3),
            .bw_3db = BP3,
            .bw_6db = BP6,
            .deep_db = deep_db,
            .bw_deep = deep,
            .shape_factor = deep / BP6,
            .q = geometric_centre(BP3) / BP3,
            .insertion_loss = 2.0,
            .ripple = ripple};
}

// Notch: a 0 dB passband, flanks of 3 dB/kHz from 30 kHz of the centre inwards.
const Shape NOTCH = notch(0, 30, 3, 70);
const double N3 = notch_width(30, 3, 3), N6 = notch_width(30, 3, 6);
FilterFigures notch_figures(int deep_db, double ripple) {
    const double deep = notch_width(30, 3, deep_db);
    return {.mode = FILTER_NOTCH,
            .found = true,
            .center = geometric_centre(N3),
            .bw_3db = N3,
            .bw_6db = N6,
            .deep_db = deep_db,
            .bw_deep = deep,
            .shape_factor = N6 / deep,
            .q = geometric_centre(N3) / N3,
            .insertion_loss = 0.0,
            .ripple = ripple};
}

FilterFigures nothing(int mode) {
    return {.mode = mode};
}

FilterFigures level_only(int mode, double loss) {
    return {.mode = mode, .found = true, .insertion_loss = loss};
}

// Without both edges of a band only the level is measured.
const FilterFigures ONE_EDGE = level_only(FILTER_PEAK, 2.0);

const Case cases[] = {
    {"bandpass", BP, FILTER_PEAK, SWEEP_POINTS, bandpass_figures(60, 0)},
    // A dip of 0.5 dB between two peaks of the passband.
    {"bandpass_ripple", with(BP, 998, 1002, -2.5), FILTER_PEAK, SWEEP_POINTS,
     bandpass_figures(60, 0.5)},
    {"bandpass_to_50_db", bandpass(-2, 10, 0.7, 50), FILTER_PEAK, SWEEP_POINTS,
     bandpass_figures(40, 0)},
    {"bandpass_to_30_db", bandpass(-2, 10, 0.7, 30), FILTER_PEAK, SWEEP_POINTS,
     bandpass_figures(20, 0)},
    {"bandpass_to_15_db", bandpass(-2, 10, 0.7, 15), FILTER_PEAK, SWEEP_POINTS,
     bandpass_figures(0, 0)},
    // Centred at 1190 kHz: the upper flank lies beyond the last point.
    {"edge_outside", [](double f) { return BP(f - 190); }, FILTER_PEAK, SWEEP_POINTS, ONE_EDGE},
    // A point without a reading on the upper flank, before any edge.
    {"gap_in_flank", with(BP, 1012, 1012, NaN), FILTER_PEAK, SWEEP_POINTS, ONE_EDGE},
    {"out_of_band_in_flank", with(BP, 1012, 1012, OUT_OF_BAND), FILTER_PEAK, SWEEP_POINTS,
     ONE_EDGE},
    {"no_reading", [](double) { return NOT_MEASURED; }, FILTER_PEAK, SWEEP_POINTS,
     nothing(FILTER_PEAK)},
    {"single_point", BP, FILTER_PEAK, 1, level_only(FILTER_PEAK, 72.0)},
    {"flat", [](double) { return -5.0; }, FILTER_PEAK, SWEEP_POINTS, level_only(FILTER_PEAK, 5.0)},
    {"notch", NOTCH, FILTER_NOTCH, SWEEP_POINTS, notch_figures(60, 0)},
    // A dip of 0.4 dB in the passband above the notch.
    {"notch_ripple", with(NOTCH, 1100, 1104, -0.4), FILTER_NOTCH, SWEEP_POINTS,
     notch_figures(60, 0.4)},
    {"notch_50_db_deep", notch(0, 30, 3, 50), FILTER_NOTCH, SWEEP_POINTS, notch_figures(40, 0)},
    {"notch_of_flat", [](double) { return -5.0; }, FILTER_NOTCH, SWEEP_POINTS,
     level_only(FILTER_NOTCH, 5.0)},
};

class Figures : public ::testing::TestWithParam<Case> {};

void expect_figure(double got, double expected, const char *what) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << what << " " << got;
    else
        EXPECT_NEAR(got, expected, 1e-9 * std::fmax(1.0, std::fabs(expected))) << what;
}

TEST_P(Figures, OfTheShape) {
    const Case &c = GetParam();
    double f[SWEEP_POINTS], level[SWEEP_POINTS];
    for (int p = 0; p < SWEEP_POINTS; p++) {
        f[p] = F_START + p;
        level[p] = c.shape(f[p]);
    }
    const FilterFigures got = analyse_filter(f, level, c.points, c.mode);
    const FilterFigures &e = c.expected;
    EXPECT_EQ(got.mode, e.mode);
    EXPECT_EQ(got.found, e.found);
    EXPECT_EQ(got.deep_db, e.deep_db);
    expect_figure(got.center, e.center, "center");
    expect_figure(got.bw_3db, e.bw_3db, "bw_3db");
    expect_figure(got.bw_6db, e.bw_6db, "bw_6db");
    expect_figure(got.bw_deep, e.bw_deep, "bw_deep");
    expect_figure(got.shape_factor, e.shape_factor, "shape_factor");
    expect_figure(got.q, e.q, "q");
    expect_figure(got.insertion_loss, e.insertion_loss, "insertion_loss");
    expect_figure(got.ripple, e.ripple, "ripple");
}

INSTANTIATE_TEST_SUITE_P(Shapes, Figures, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Noise on the upper flank takes the level back above -3 dB for a point beyond the first
// way out (at 1016 kHz, before the flank falls more than 1 dB further): the edge is the mean
// of the first and the last way out.
TEST(Edges, MeanOfTheWaysOutOfANoisyFlank) {
    double f[SWEEP_POINTS], level[SWEEP_POINTS];
    for (int p = 0; p < SWEEP_POINTS; p++) {
        f[p] = F_START + p;
        level[p] = BP(f[p]);
    }
    level[216] = -4.9; // 1016 kHz; 1015 kHz reads -5.5 and 1017 kHz -6.9
    const double first = 1014 + 0.2 / 0.7, last = 1016 + 0.1 / 2.0;
    const FilterFigures fig = analyse_filter(f, level, SWEEP_POINTS, FILTER_PEAK);
    EXPECT_NEAR(fig.bw_3db, (first + last) / 2 - (CENTRE - BP3 / 2), 1e-9);
    EXPECT_NEAR(fig.bw_6db, BP6, 1e-9); // the bump does not reach -6 dB
}

// A rounded peak, 0 dB at 1000 kHz falling as 0.01 dB/kHz^2, whose highest reading is one
// lifted by 0.2 dB: the reference follows the cap of readings around it, not that one.
TEST(PeakLevel, FollowsTheCapNotOneHighReading) {
    double f[SWEEP_POINTS], level[SWEEP_POINTS];
    for (int p = 0; p < SWEEP_POINTS; p++) {
        f[p] = F_START + p;
        level[p] = -0.01 * (f[p] - CENTRE) * (f[p] - CENTRE);
    }
    const double width = 2 * std::sqrt(3 / 0.01); // where the parabola is 3 dB down
    const FilterFigures exact = analyse_filter(f, level, SWEEP_POINTS, FILTER_PEAK);
    EXPECT_NEAR(exact.insertion_loss, 0, 1e-9);
    EXPECT_NEAR(exact.bw_3db, width, 0.01 * width); // straight lines on a curve
    level[200] += 0.2;
    const FilterFigures lifted = analyse_filter(f, level, SWEEP_POINTS, FILTER_PEAK);
    EXPECT_NEAR(lifted.insertion_loss, 0, 0.06);
    EXPECT_NEAR(lifted.bw_3db, exact.bw_3db, 0.01 * width);
}

} // namespace
