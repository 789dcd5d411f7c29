// The values on the axes: the level of each grid line agrees with where the trace puts
// that level, in every display mode; the edge frequencies of the label row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "display/axis_values.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/text_output.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/trace.h"

namespace {

struct Scale {
    const char *name;
    int adc, lin;
    double refline, dBperdiv, mVperdiv, mVoffset;
};

class GridLines : public ::testing::TestWithParam<Scale> {};

// The level a grid line carries is the level the trace draws on that line.
TEST_P(GridLines, CarryTheLevelsTheTraceDrawsThere) {
    const Scale &s = GetParam();
    reset_settings();
    ADC_mode = s.adc;
    linear = s.lin;
    refline = s.refline;
    dBperdiv = s.dBperdiv;
    mVperdiv = s.mVperdiv;
    mVoffset = s.mVoffset;
    for (int k = 0; k <= 8; k++) {
        double v = 0;
        if (!grid_line_level(k, &v)) {
            EXPECT_TRUE(s.lin && k == 8) << k; // only the linear display's zero line
            continue;
        }
        // A level is in hundredths of a dB, or millivolts in ADC mode.
        const int level = static_cast<int>(std::lround(s.adc ? v : v * 100));
        EXPECT_NEAR(l2y(level), CRT_TOP + k * CRT_DIV, 1) << "line " << k << " value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GridLines,
                         ::testing::Values(Scale{"Db10", 0, 0, -10, 10, 500, 0},
                                           Scale{"Db2FromPlus3", 0, 0, 3, 2, 500, 0},
                                           Scale{"Db0p5", 0, 0, -47.5, 0.5, 500, 0},
                                           Scale{"Linear", 0, 1, 0, 0.1, 500, 0},
                                           Scale{"Adc500", 1, 0, 0, 10, 500, 0},
                                           Scale{"AdcOffset", 1, 0, 0, 10, 100, -1600}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AxisValues, MarginTextAndEdgeFrequencies) {
    reset_settings();
    std::memset(screen_pixels, 0, sizeof screen_pixels);
    draw_level_axis();
    // Something in the margin beside each grid line, nothing inside the graticule.
    for (int k = 0; k <= 8; k++) {
        bool drawn = false;
        for (int x = 0; x < CRT_LEFT; x++)
            drawn = drawn || screen_pixels[CRT_TOP + k * CRT_DIV][x] != 0;
        EXPECT_TRUE(drawn) << k;
    }
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = CRT_LEFT; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(screen_pixels[y][x], 0) << x << "," << y;

    char text[32];
    frequency_text(text, sizeof text, -14300);
    EXPECT_STREQ(text, "-14.300000 MHz");
    frequency_text(text, sizeof text, 0.455);
    EXPECT_STREQ(text, "455.0  Hz");
}

} // namespace
