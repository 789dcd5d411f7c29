/*
 * Checks the panel that reports a sweep's maximum or minimum: its frequency, the 3 dB band and Q
 * around a peak, and the inductance that goes with a set capacitance. Tests fill trace_f and
 * trace_r through prepare, alter single points, and compare the text lines and rows that format_BW
 * returns. The drawing tests then look at screen_pixels, comparing what show_BW paints with the
 * same lines drawn by hand. The traces and settings are globals, so each case starts by calling
 * prepare, and the fixture resets the analysis settings and the screen.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/bw_panel.h"
#include "display/graphics.h"
#include "display/text_output.h"
#include "setup/settings.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"

namespace {

// A pass's frequencies and levels, as the sweep gives them to the panel.
double trace_f[SWEEP_POINTS];
double trace_r[SWEEP_POINTS];

// Points 10 kHz apart from 10 MHz: point i is at 10000 + 10 i kHz.
void prepare(double level) {
    // Rewrites both arrays in full, so peaks and frequencies left by an earlier case disappear.
    // Call it before setting single points, not after.
    for (int i = 0; i < SWEEP_POINTS; i++) {
        trace_f[i] = 10000.0 + 10.0 * i;
        trace_r[i] = level;
    }
}

struct Row {
    int y;
    std::string text;
};

// Copies the lines into strings, since the BwLine array ends with this call. An empty result means
// the analysis found nothing to show.
std::vector<Row> panel() {
    BwLine lines[BW_MAX_LINES];
    int n = format_BW(lines, trace_f, trace_r, SWEEP_POINTS);
    std::vector<Row> rows;
    for (int i = 0; i < n; i++)
        rows.push_back({lines[i].y, lines[i].text});
    return rows;
}

void whole_screen() {
    setviewport(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 1);
    memset(screen_pixels, 0, sizeof screen_pixels);
}

class BwPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_for_tests().BW_min = 0;
        settings_for_tests().Cpar = 0;
        whole_screen();
    }
};

// The band runs outward from the peak at point 200 while levels are within 3 dB, that is, down to
// -13. It covers points 198 to 201, 11.98 to 12.01 MHz: 30 kHz wide, with Q = 12000 / 30 = 400.
TEST_F(BwPanel, PeakBandAndQ) {
    prepare(-50);
    trace_r[197] = -13.01; // just over 3 dB down: outside
    trace_r[198] = -13;    // exactly 3 dB down: inside
    trace_r[199] = -12;
    trace_r[200] = -10;
    trace_r[201] = -12;
    trace_r[202] = -13.5;
    std::vector<Row> want = {{61, "Fmax: 12.000000 MHz"},
                             {73, "  BW:    30.000 kHz"},
                             {85, "   Q:     400.0"},
                             {105, "FcLo: 11.980000 MHz"},
                             {117, "FcHi: 12.010000 MHz"}};
    std::vector<Row> got = panel();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].text, want[i].text) << i;
    }
}

struct MaxCase {
    const char *name;
    // A plain function pointer works because the lambdas capture nothing; they reach the traces as
    // globals.
    void (*setup)();
    std::vector<std::string> lines;
};

const MaxCase max_cases[] = {
    {"tie goes to the later point, single-point band",
     [] {
         // A band of one point is 0 Hz wide, so Q has no finite value and shows its upper limit.
         prepare(-60);
         trace_r[100] = -20;
         trace_r[300] = -20;
     },
     {"Fmax: 13.000000 MHz", "  BW:       0.0  Hz", "   Q:   99999.9", "FcLo: 13.000000 MHz",
      "FcHi: 13.000000 MHz"}},
    {"flat trace: band reaches both edges",
     [] { prepare(-30); },
     {"Fmax: 14.000000 MHz", "  BW:  4.000000 MHz", "   Q:       3.5", "FcLo: 10.000000 MHz",
      "FcHi: 14.000000 MHz"}},
    {"unmeasured and out-of-band points end the band",
     [] {
         // Only points 199 and 200 are in the band, as neither marker value counts as a level: Q =
         // 12000 / 10 = 1200.
         prepare(OUT_OF_BAND);
         trace_r[199] = -10.5;
         trace_r[200] = -10;
         trace_r[201] = NOT_MEASURED;
     },
     {"Fmax: 12.000000 MHz", "  BW:    10.000 kHz", "   Q:    1200.0", "FcLo: 11.990000 MHz",
      "FcHi: 12.000000 MHz"}},
    {"a peak of exactly -95 dBm counts; a lower level still joins its band",
     [] {
         // The -95 limit applies to the peak alone. Point 6 at -95.01 is within 3 dB of the peak,
         // so the band is 10 kHz wide and Q = 10070 / 10 = 1007.
         prepare(OUT_OF_BAND);
         trace_r[6] = -95.01;
         trace_r[7] = -95.0;
     },
     {"Fmax: 10.070000 MHz", "  BW:    10.000 kHz", "   Q:    1007.0", "FcLo: 10.060000 MHz",
      "FcHi: 10.070000 MHz"}},
    {"Q is limited",
     [] {
         // Points 1 Hz apart near 1 GHz would give a Q of about 1e9, far beyond the 99999.9 that
         // is shown.
         prepare(-60);
         for (int i = 0; i < SWEEP_POINTS; i++)
             trace_f[i] = 1e6 + 0.001 * i;
         trace_r[10] = -1;
         trace_r[11] = -1;
     },
     {"Fmax:1000.000011 MHz", "  BW:       1.0  Hz", "   Q:   99999.9", "FcLo:1000.000010 MHz",
      "FcHi:1000.000011 MHz"}},
    {"nothing below -95 dBm", [] { prepare(-95.01); }, {}},
    {"-98.99 is not a level",
     [] {
         prepare(NOT_MEASURED);
         trace_r[3] = -98.99;
     },
     {}},
};

TEST_F(BwPanel, MaximumAnalysisCases) {
    for (const MaxCase &c : max_cases) {
        // The fixture does not run between cases; setup clears the last case's trace by calling
        // prepare.
        c.setup();
        std::vector<Row> got = panel();
        ASSERT_EQ(got.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i].text, c.lines[i]) << c.name << " line " << i;
    }
}

// With a capacitance set, C and L take the rows of FcLo and FcHi. At 10.7 MHz, 100 pF resonates
// with 1 / (w * w * C) = 2.212 uH.
TEST_F(BwPanel, CapacitanceShowsInductanceAtPeak) {
    prepare(-40);
    trace_r[70] = -5; // 10700 kHz
    settings_for_tests().Cpar = 100;
    std::vector<Row> got = panel();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3].y, 105);
    EXPECT_EQ(got[3].text, "   C:     100.0pF  ");
    EXPECT_EQ(got[4].y, 117);
    EXPECT_EQ(got[4].text, "   L:     2.212uH  ");
}

// Cpar that makes the inductance at 10 MHz come out as l_nh.
double cpar_for(double l_nh) {
    // The frequency is in kHz, Cpar in pF and l_nh in nH; the factor 1e15 brings these units
    // together. For 1000 nH the result is about 253.3 pF.
    double w = 6.283185307179586 * 10000.0;
    return 1e15 / (w * w * l_nh);
}

// The unit changes at 1000 nH, 1000 uH and 1000 mH, and H is kept for larger values. The inputs
// sit slightly to one side of each step, so rounding on the way through cpar_for does not decide
// the unit.
TEST_F(BwPanel, InductanceUnits) {
    struct {
        double l_nh;
        const char *line;
    } cases[] = {
        {999.9, "   L:     999.9nH  "},       {1000.001, "   L:     1.000uH  "},
        {999999.0, "   L:   999.999uH  "},    {1.000001e6, "   L:     1.000mH  "},
        {999999000.0, "   L:   999.999mH  "}, {1.000001e9, "   L:     1.000H   "},
        {2.5e10, "   L:    25.000H   "},
    };
    prepare(-40);
    trace_r[0] = -5; // 10000 kHz
    for (const auto &c : cases) {
        settings_for_tests().Cpar = cpar_for(c.l_nh);
        std::vector<Row> got = panel();
        ASSERT_EQ(got.size(), 5u) << c.l_nh;
        EXPECT_EQ(got[4].text, c.line) << c.l_nh;
    }
}

// A minimum has no band or Q, so C and L follow directly below Fmin. Point 61 is unmeasured and
// must not be taken for the lowest level.
TEST_F(BwPanel, MinimumAnalysis) {
    settings_for_tests().BW_min = 1;
    prepare(-20);
    trace_r[50] = -70;
    trace_r[60] = -70; // tie: the later point
    trace_r[61] = NOT_MEASURED;
    std::vector<Row> got = panel();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].y, 61);
    EXPECT_EQ(got[0].text, "Fmin: 10.600000 MHz");

    settings_for_tests().Cpar = 100;
    got = panel();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].y, 73);
    EXPECT_EQ(got[1].text, "   C:     100.0pF  ");
    EXPECT_EQ(got[2].y, 85);
    EXPECT_EQ(got[2].text.substr(0, 6), "   L: ");

    // The lowest level must be below 40 to count: 39.99 gives a result, 40.0 none, not even the C
    // and L lines that Cpar still asks for.
    prepare(39.99);
    EXPECT_EQ(panel().size(), 3u);
    prepare(40.0);
    EXPECT_TRUE(panel().empty());
    prepare(NOT_MEASURED);
    EXPECT_TRUE(panel().empty());
}

TEST_F(BwPanel, ShowDrawsTheLinesInCyan) {
    prepare(-50);
    trace_r[200] = -10;
    settings_for_tests().Cpar = 100;
    show_BW(trace_f, trace_r, SWEEP_POINTS);
    EXPECT_EQ(getcolor(), CYAN);
    static uint8_t shown[SCREEN_HEIGHT][SCREEN_WIDTH];
    memcpy(shown, screen_pixels, sizeof shown);

    // Starts the reference drawing on an empty screen, after show_BW's pixels have been saved.
    whole_screen();
    setcolor(CYAN);
    BwLine lines[BW_MAX_LINES];
    int n = format_BW(lines, trace_f, trace_r, SWEEP_POINTS);
    for (int i = 0; i < n; i++) {
        // gr_puts gets x by address, so it is set again for each line rather than carried over.
        int x = BW_BEGLINE;
        gr_puts(&x, &lines[i].y, lines[i].text);
    }
    EXPECT_EQ(memcmp(shown, screen_pixels, sizeof shown), 0);
    // Two blank screens would compare equal too, so this looks for cyan in the first line's area,
    // 19 characters of 8 pixels.
    bool cyan = false;
    for (int y = 61; y < 69; y++)
        for (int x = BW_BEGLINE; x < BW_BEGLINE + 8 * 19; x++)
            cyan |= shown[y][x] == CYAN;
    EXPECT_TRUE(cyan);
}

// The pattern 5 and colour 9 reveal any change: without a result the call neither clears the panel
// nor sets the drawing colour.
TEST_F(BwPanel, ShowWithoutResultDrawsNothing) {
    memset(screen_pixels, 5, sizeof screen_pixels);
    setcolor(9);
    prepare(NOT_MEASURED);
    show_BW(trace_f, trace_r, SWEEP_POINTS);
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(screen_pixels[y][x], 5) << x << "," << y;
    EXPECT_EQ(getcolor(), 9);
}

TEST_F(BwPanel, ClearEmptiesExactlyThePanel) {
    memset(screen_pixels, 5, sizeof screen_pixels);
    clear_BW();
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            // Both limits are inclusive, so a panel one pixel too large or too small fails.
            bool inside = x >= 301 && x <= 459 && y >= 51 && y <= 129;
            ASSERT_EQ(screen_pixels[y][x], inside ? 0 : 5) << x << "," << y;
        }
    // The viewport is the whole screen again.
    putpixel(0, 0, 9);
    // Had the viewport stayed on the panel, these corner pixels would be shifted or clipped.
    putpixel(639, 479, 9);
    EXPECT_EQ(screen_pixels[0][0], 9);
    EXPECT_EQ(screen_pixels[479][639], 9);
}

} // namespace
