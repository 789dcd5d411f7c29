/*
 * Checks how levels become screen rows and how trace() stores and draws the segment between two
 * points. A table of settings and levels goes through l2y(); the drawing tests pass trace() two
 * points and two rows, then look at screen_pixels and trace_mem. Colour tells the lines apart:
 * YELLOW for the rows passed in, BROWN for a shown slot, CYAN for its digit and mark. Screen,
 * slots and settings are globals, so the fixture clears what the drawing tests use before each
 * one.
 */
#include <gtest/gtest.h>

#include "display/graphics.h"
#include "display/graticule.h"
#include "setup/settings.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"

namespace {

// The level is in hundredths of a dBm for the dB and linear displays and in millivolts for ADC
// mode; -9999 stands for no reading.
struct L2yCase {
    const char *what;
    int linear, adc;
    double refline, dBperdiv, mVperdiv, mVoffset;
    int level;
    int row;
};

// Rows run down from 50 to 370, eight divisions of 40. In dB, -4000 at 10 dB per division is four
// divisions below a reference of 0: 50 + 160 = 210. The linear display measures amplitude up from
// the bottom: 20 dB below the reference is a tenth of 320 rows, so 370 - 32 = 338.
TEST(L2y, MapsLevelsToRowsInEveryMode) {
    // The 16-bit cases need the limits applied before the row is narrowed: 620 dB at 0.2 dB per
    // division is 124000 rows. With mVperdiv at 0, a positive level goes to the top and zero or a
    // negative one to the bottom.
    const L2yCase cases[] = {
        {"no reading, dB", 0, 0, 0, 10, 100, 0, -9999, -1},
        {"no reading, linear", 1, 0, 0, 10, 100, 0, -9999, -1},
        {"no reading, ADC", 0, 1, 0, 10, 100, 0, -9999, -1},
        {"dB: reference on top", 0, 0, 0, 10, 100, 0, 0, 50},
        {"dB: -10 dBm", 0, 0, 0, 10, 100, 0, -1000, 90},
        {"dB: -40 dBm", 0, 0, 0, 10, 100, 0, -4000, 210},
        {"dB: -80 dBm on the bottom", 0, 0, 0, 10, 100, 0, -8000, 370},
        {"dB: -90 dBm held at the bottom", 0, 0, 0, 10, 100, 0, -9000, 370},
        {"dB: +5 dBm held at the top", 0, 0, 0, 10, 100, 0, 500, 50},
        {"dB: half a row rounds up", 0, 0, 0, 4, 100, 0, -6, 51},
        {"dB: less than half stays", 0, 0, 0, 4, 100, 0, -4, 50},
        {"dB: far beyond 16 bits", 0, 0, 300, 0.2, 100, 0, -32000, 370},
        {"dB: far above, beyond 16 bits", 0, 0, -300, 0.2, 100, 0, 32000, 50},
        {"linear: reference", 1, 0, -10, 10, 100, 0, -1000, 50},
        {"linear: 20 dB below", 1, 0, -10, 10, 100, 0, -3000, 338},
        {"linear: above the reference", 1, 0, -10, 10, 100, 0, 1000, 50},
        {"linear comes before ADC", 1, 1, -10, 10, 100, 0, -3000, 338},
        {"ADC: 0 mV", 0, 1, 0, 10, 100, 0, 0, 370},
        {"ADC: 400 mV", 0, 1, 0, 10, 100, 0, 400, 210},
        {"ADC: 800 mV", 0, 1, 0, 10, 100, 0, 800, 50},
        {"ADC: 1000 mV", 0, 1, 0, 10, 100, 0, 1000, 50},
        {"ADC: -50 mV", 0, 1, 0, 10, 100, 0, -50, 370},
        {"ADC: offset", 0, 1, 0, 10, 100, 100, -100, 370},
        {"ADC: beyond 16 bits", 0, 1, 0, 10, 1, -1000, 0, 370},
        {"ADC: no scale, positive", 0, 1, 0, 10, 0, 0, 5, 50},
        {"ADC: no scale, zero", 0, 1, 0, 10, 0, 0, 0, 370},
        {"ADC: no scale, negative", 0, 1, 0, 10, 0, 0, -5, 370},
    };
    for (const L2yCase &c : cases) {
        settings_for_tests().linear = c.linear;
        settings_for_tests().ADC_mode = c.adc;
        settings_for_tests().refline = c.refline;
        settings_for_tests().dBperdiv = c.dBperdiv;
        settings_for_tests().mVperdiv = c.mVperdiv;
        settings_for_tests().mVoffset = c.mVoffset;
        EXPECT_EQ(l2y(c.level), c.row) << c.what;
    }
}

class Trace : public ::testing::Test {
  protected:
    // Some tests call this again to start a second scene. Blanking a slot also drops its levels,
    // so slot_levels has to be set afterwards.
    void SetUp() override {
        for (auto &row : screen_pixels)
            for (auto &px : row)
                px = BLACK;
        settings_for_tests().do_BW = 0;
        settings_for_tests().trace_labels = 0;
        settings_for_tests().classic = 0;
        for (int s = 0; s < TRACE_SLOTS; s++) {
            blank_trace_mem(s);
            trace_mem_on[s] = 0;
            trace_store_request[s] = 0;
        }
    }

    static int colour_count(int colour, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = x0; x <= x1; x++)
                n += screen_pixels[y][x] == colour;
        return n;
    }

    static int px(int point, int row) { return screen_pixels[row][CRT_LEFT + point]; }
};

// A step over several points is stored as a staircase, points 3 and 5 both holding the starting
// row 100, while the screen gets one straight line. Two slots ask at once and both are filled;
// slot 0 did not ask and stays empty.
TEST_F(Trace, StoresAStepAndDrawsTheStraightSegment) {
    trace_store_request[1] = 1;
    trace_store_request[4] = 1;
    trace(3, 6, 100, 200);
    for (int s : {1, 4}) {
        EXPECT_EQ(trace_mem[s][2], NO_ROW);
        EXPECT_EQ(trace_mem[s][3], 100);
        EXPECT_EQ(trace_mem[s][5], 100);
        EXPECT_EQ(trace_mem[s][6], 200);
        EXPECT_EQ(trace_mem[s][7], NO_ROW);
    }
    EXPECT_EQ(trace_mem[0][3], NO_ROW);
    EXPECT_EQ(px(3, 100), YELLOW);
    EXPECT_EQ(px(6, 200), YELLOW);
}

TEST_F(Trace, NothingIsDrawnToOrFromAMissingPoint) {
    trace_store_request[0] = 1;
    trace_mem_on[2] = 1;
    trace_mem[2][20] = 100;
    trace_mem[2][21] = NO_ROW;
    trace(20, 21, 150, NO_ROW);
    trace(21, 22, NO_ROW, 150);
    EXPECT_EQ(trace_mem[0][21], NO_ROW); // the store records the gap
    EXPECT_EQ(colour_count(YELLOW, 0, SCREEN_WIDTH - 1), 0);
    EXPECT_EQ(colour_count(BROWN, 0, SCREEN_WIDTH - 1), 0);
}

// The live rows are NO_ROW so that only the stored trace can draw. The starting end alone decides:
// 30 to 31 leaves the top line and is skipped.
TEST_F(Trace, PlainStoredSegmentStartingOnTheTopLineIsNotDrawn) {
    trace_mem_on[0] = 1;
    trace_mem[0][30] = CRT_TOP;
    trace_mem[0][31] = 200;
    trace_mem[0][32] = CRT_TOP;
    trace(30, 31, NO_ROW, NO_ROW);
    EXPECT_EQ(colour_count(BROWN, 0, SCREEN_WIDTH - 1), 0);
    trace(31, 32, NO_ROW, NO_ROW); // one that ends there is drawn
    EXPECT_EQ(px(31, 200), BROWN);
    EXPECT_EQ(px(32, CRT_TOP), BROWN);
}

TEST_F(Trace, PanelClippingStartsAtPoint240) {
    settings_for_tests().do_BW = 1;
    trace(238, 239, 60, 60); // still plain
    EXPECT_EQ(px(239, 60), YELLOW);
    trace(239, 240, 60, 60); // wholly beside the panel: not drawn
    EXPECT_EQ(colour_count(YELLOW, CRT_LEFT + 240, CRT_LEFT + 240), 0);
}

// Raising applies to the row number, so clipped ends move down the screen to row 131. The live
// line from 60 to 130 becomes flat at 131; the stored one starts at 131 and keeps its end at 250.
// The live line is drawn last and covers their shared start.
TEST_F(Trace, PanelClippingRaisesSegmentsReachingBelowThePanel) {
    settings_for_tests().do_BW = 1;
    trace_mem_on[5] = 1;
    trace_mem[5][300] = CRT_TOP; // starts on the top line: drawn here, raised
    trace_mem[5][302] = 250;
    trace(300, 302, 60, 130);
    EXPECT_EQ(px(300, 131), YELLOW); // the live segment lies on the stored one's start
    EXPECT_EQ(px(302, 250), BROWN);
    EXPECT_EQ(px(302, 131), YELLOW);
    for (int y = 0; y < 131; y++) {
        EXPECT_NE(px(300, y), YELLOW) << y;
        EXPECT_NE(px(300, y), BROWN) << y;
    }
}

TEST_F(Trace, SlotDigitsOnlyAtPointTen) {
    settings_for_tests().trace_labels = 1;
    trace_mem_on[2] = 1;
    trace_mem[2][10] = 200;
    trace_mem_on[6] = 1; // its point 10 is empty: the digit goes to the top limit
    trace(9, 10, NO_ROW, NO_ROW);
    EXPECT_GT(colour_count(CYAN, 63, 70), 0);
    int rows_200 = 0, rows_52 = 0;
    for (int x = 63; x < 71; x++) {
        for (int y = 192; y < 200; y++)
            rows_200 += screen_pixels[y][x] == CYAN;
        for (int y = 52; y < 60; y++)
            rows_52 += screen_pixels[y][x] == CYAN;
    }
    EXPECT_GT(rows_200, 0);
    EXPECT_GT(rows_52, 0);

    // Digits from the first scene would be counted again without a cleared screen.
    SetUp();
    settings_for_tests().trace_labels = 1;
    trace_mem_on[2] = 1;
    trace_mem[2][11] = 200;
    trace_mem[2][12] = 200;
    trace(11, 12, NO_ROW, NO_ROW);
    EXPECT_EQ(colour_count(CYAN, 0, SCREEN_WIDTH - 1), 0);
}

// A shown memory without levels keeps its rows whatever the settings: a mark beside its
// digit says so, drawn once the pass is past the mark's cell. One with levels has none, nor
// has the classic screen.
TEST_F(Trace, MemoryWithoutLevelsIsMarkedBesideItsDigit) {
    const auto cyan_in_cell = [](int top) {
        int n = 0;
        for (int y = top; y < top + 8; y++)
            for (int x = 71; x < 79; x++)
                n += screen_pixels[y][x] == CYAN;
        return n;
    };
    for (int with_classic = 0; with_classic <= 1; with_classic++) {
        SetUp();
        settings_for_tests().classic = with_classic;
        settings_for_tests().trace_labels = 1;
        for (int s : {2, 5}) {
            trace_mem_on[s] = 1;
            for (int p = 0; p < SWEEP_POINTS; p++)
                trace_mem[s][p] = static_cast<int16_t>(s == 2 ? 200 : 100);
        }
        slot_levels[5].valid = true;
        // Stops at point 17, short of the mark's cell; the step to 20 below passes it. A mark for
        // slot 2 at row 200 fills rows 192 to 199, one for slot 5 at row 100 would fill 92 to 99.
        for (int p = 1; p < 18; p++)
            trace(p - 1, p, NO_ROW, NO_ROW);
        EXPECT_EQ(cyan_in_cell(192), 0) << "not before the pass has passed its cell";
        trace(17, 20, NO_ROW, NO_ROW);
        EXPECT_EQ(cyan_in_cell(192) > 0, !with_classic);
        EXPECT_EQ(cyan_in_cell(92), 0);
        slot_levels[5].valid = false;
    }
}

// The six values lie outside the graph's rows 50 to 370, and none is NO_ROW, so they do not count
// as gaps. The final count makes sure that stored lines are still drawn.
TEST_F(Trace, GarbageRowsDoNotBreakDrawing) {
    settings_for_tests().trace_labels = 1;
    const int16_t rows[] = {32767, -32768, 20000, -2, 15999, 0};
    for (int s = 0; s < TRACE_SLOTS; s++) {
        trace_mem_on[s] = 1;
        for (int p = 0; p < SWEEP_POINTS; p++)
            trace_mem[s][p] = rows[(p + s) % 6];
    }
    for (settings_for_tests().do_BW = 0; settings.do_BW <= 1; settings_for_tests().do_BW++)
        for (int p = 1; p < SWEEP_POINTS; p++)
            trace(p - 1, p, 100, 100);
    EXPECT_GT(colour_count(BROWN, 0, SCREEN_WIDTH - 1), 0);
}

} // namespace
