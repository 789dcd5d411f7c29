// The values on the axes: the level of each grid line agrees with where the trace puts
// that level, in every display mode, and reads with the decimals it needs; the edge
// frequencies of the label row stand clear of the decade labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/axis_values.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/help_window.h"
#include "display/text_output.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/trace.h"
#include "tests/screen_text.h"
#include "tests/settings_for_tests.h"

namespace {

struct Scale {
    const char *name;
    int adc, lin;
    double refline, dBperdiv, mVperdiv, mVoffset;
};

// The settings of a scale, all else at its default.
void use_scale(const Scale &s) {
    reset_settings();
    settings_for_tests().ADC_mode = s.adc;
    settings_for_tests().linear = s.lin;
    settings_for_tests().refline = s.refline;
    settings_for_tests().dBperdiv = s.dBperdiv;
    settings_for_tests().mVperdiv = s.mVperdiv;
    settings_for_tests().mVoffset = s.mVoffset;
}

class GridLines : public ::testing::TestWithParam<Scale> {};

// The level a grid line carries is the level the trace draws on that line.
TEST_P(GridLines, CarryTheLevelsTheTraceDrawsThere) {
    const Scale &s = GetParam();
    use_scale(s);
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

struct TextCase {
    const char *name;
    Scale scale;
    std::vector<std::string> texts; // lines 0 to 8; "" where a line has no level
};

class GridTexts : public ::testing::TestWithParam<TextCase> {};

// Each line reads its own level, with the decimals of the reference and the scale.
TEST_P(GridTexts, ReadTheLevelsOfTheirLines) {
    const Scale &s = GetParam().scale;
    use_scale(s);
    for (int k = 0; k <= 8; k++) {
        char text[32] = "";
        const bool has = grid_line_text(k, text, sizeof text);
        EXPECT_EQ(has ? text : "", GetParam().texts[k]) << "line " << k;
        EXPECT_LE(std::strlen(text), 7u) << "line " << k; // the margin's width
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridTexts,
    ::testing::Values(
        TextCase{"RefDecimalWholeScale",
                 {"", 0, 0, -9.4, 2, 500, 0},
                 {"-9.4", "-11.4", "-13.4", "-15.4", "-17.4", "-19.4", "-21.4", "-23.4", "-25.4"}},
        TextCase{"WholeValues",
                 {"", 0, 0, -10, 10, 500, 0},
                 {"-10", "-20", "-30", "-40", "-50", "-60", "-70", "-80", "-90"}},
        TextCase{"ScaleDecimals",
                 {"", 0, 0, 3, 0.25, 500, 0},
                 {"3.00", "2.75", "2.50", "2.25", "2.00", "1.75", "1.50", "1.25", "1.00"}},
        TextCase{"ThroughZeroWithoutSign",
                 {"", 0, 0, 0.4, 0.2, 500, 0},
                 {"0.4", "0.2", "0.0", "-0.2", "-0.4", "-0.6", "-0.8", "-1.0", "-1.2"}},
        TextCase{"TooWideForTheirDecimals",
                 {"", 0, 0, -1234.56, 10, 500, 0},
                 {"-1234.6", "-1244.6", "-1254.6", "-1264.6", "-1274.6", "-1284.6", "-1294.6",
                  "-1304.6", "-1314.6"}},
        TextCase{
            "LinearDisplay",
            {"", 0, 1, -9.4, 10, 500, 0},
            {"-9.40", "-10.56", "-11.90", "-13.48", "-15.42", "-17.92", "-21.44", "-27.46", ""}},
        TextCase{"AdcMode",
                 {"", 1, 0, 0, 10, 12.5, 0},
                 {"100.0", "87.5", "75.0", "62.5", "50.0", "37.5", "25.0", "12.5", "0.0"}},
        TextCase{"AdcOffsetDecimals",
                 {"", 1, 0, 0, 10, 100, -0.5},
                 {"800.5", "700.5", "600.5", "500.5", "400.5", "300.5", "200.5", "100.5", "0.5"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A logarithmic pass's decade labels, drawn as the pass draws them, against the edge values
// drawn alone: each edge value reads whole and no label pixel falls under it.
struct EdgeCase {
    const char *name;
    double center, decades;
    bool help_page;
    const char *start, *stop; // nullptr: left out
};

class LogEdges : public ::testing::TestWithParam<EdgeCase> {};

bool cyan_at(int x, int y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT && screen_pixels[y][x] == CYAN;
}

TEST_P(LogEdges, StandClearOfTheDecadeLabels) {
    const EdgeCase &c = GetParam();
    reset_settings();
    settings_for_tests().logsweep = 1;
    const double mult = std::pow(10.0, c.decades / 401);
    const double start = c.center / std::pow(mult, 200);
    std::memset(screen_pixels, 0, sizeof screen_pixels);
    next_decade_marker = next_decade_f(start);
    next_subdecade_marker = next_subdecade_f(start);
    double f = start;
    for (int x = 0; x <= 400; x++, f *= mult)
        restore_log_crt(x, f);
    bool label[SCREEN_WIDTH] = {};
    for (int x = 0; x < SCREEN_WIDTH; x++)
        for (int y = LABEL_ROW; y <= LABEL_YEND; y++)
            label[x] = label[x] || cyan_at(x, y);

    std::memset(screen_pixels, 0, sizeof screen_pixels);
    HelpRow none[1] = {};
    if (c.help_page) additions_help(none, 0);
    draw_edge_frequencies({true, start, mult}, 401);
    const auto drawn = [](int x, int y) { return cyan_at(x, y); };
    int lit = 0;
    for (const char *text : {c.start, c.stop}) {
        if (text == nullptr) continue;
        const int x = find_text(drawn, text, LABEL_ROW, 0, SCREEN_WIDTH - 1);
        ASSERT_GE(x, 0) << text;
        for (int px = x; px < x + textwidth(text); px++)
            EXPECT_FALSE(label[px]) << text << " over a decade label at " << px;
        if (c.help_page) {
            EXPECT_LE(x + textwidth(text) - 1, LABEL_XEND) << text;
        }
        lit += textwidth(text);
    }
    // Nothing else is drawn: a value left out is not there at all.
    int columns = 0;
    for (int x = 0; x < SCREEN_WIDTH; x++)
        for (int y = LABEL_ROW; y <= LABEL_YEND; y++)
            if (cyan_at(x, y)) {
                columns++;
                break;
            }
    EXPECT_LE(columns, lit);
    if (c.help_page) additions_help(none, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEdges,
    ::testing::Values(EdgeCase{"TwoDecades", 100, 2, false, "10.06kHz", "994.3kHz"},
                      EdgeCase{"ThreeDecades", 10700, 3, false, "341.3kHz", "335.5MHz"},
                      EdgeCase{"FourDecades", 10700, 4, false, "108.2kHz", "1058MHz"},
                      EdgeCase{"FiveDecades", 10700, 5, false, "34.33kHz", "3335MHz"},
                      EdgeCase{"FiveDecadesBesideAHelpPage", 10700, 5, true, "34.33kHz", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ShortFrequencyText, FreqSRangesWithoutBlanks) {
    const struct {
        double f;
        int digits;
        const char *text;
    } cases[] = {{10651, 0, "10.651MHz"}, {-455, 0, "-455kHz"},      {0.5, 0, "500Hz"},
                 {0, 0, "0Hz"},           {338.3612, 4, "338.4kHz"}, {3335123, 4, "3335MHz"},
                 {999.96, 4, "1000kHz"},  {1e9, 0, "1000000MHz"}};
    for (const auto &c : cases) {
        char text[32];
        short_frequency_text(text, sizeof text, c.f, c.digits);
        EXPECT_STREQ(text, c.text) << c.f;
    }
}

} // namespace
