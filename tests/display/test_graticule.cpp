// The graticule: the whole drawing, the linear and logarithmic column rules, the marker
// arithmetic and the frequency labels, checked on the surface pixels.
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/graphics.h"
#include "display/graticule.h"
#include "setup/settings.h"
#include "tests/settings_for_tests.h"
#include "tests/test_names.h"

namespace {

// The grid is green on black and the labels are cyan, so a pixel still yellow after a pass is one
// that the pass did not write.
constexpr uint8_t OLD_TRACE = YELLOW; // stands for whatever was on the screen before

using Surface = std::vector<uint8_t>;

// Writes the pixel array directly, past the drawing functions, so gr_surface_changed has to
// follow: without it the next pass could take columns as untouched since their last rebuild and
// skip them. The viewport is put back first so that later drawing counts from the screen's corner.
void reset_surface(uint8_t fill) {
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    std::memset(screen_pixels, fill, sizeof screen_pixels);
    gr_surface_changed();
}

Surface snapshot() {
    return Surface(&screen_pixels[0][0], &screen_pixels[0][0] + sizeof screen_pixels);
}

// Rows lie one after another in the copy, hence y * SCREEN_WIDTH + x.
uint8_t at(const Surface &s, int x, int y) {
    return s[y * SCREEN_WIDTH + x];
}

// The graticule as draw_crt leaves it on a black screen.
Surface draw_crt_image() {
    // Overwrites the surface, so a test either takes this image before its own pass or has already
    // copied its result. The tests call it while wide dots and the panel are off, which keeps both
    // out of the reference.
    reset_surface(BLACK);
    draw_crt();
    return snapshot();
}

// LAST_POINT is itself a point, so the last column, the right edge of the frame, is rebuilt too.
// The order is left to right, which matters with wide dots: they also write the column to the
// left, already rebuilt by then.
void linear_pass() {
    for (int x = 0; x <= LAST_POINT; x++)
        restore_crt(x);
}

// Point frequencies as the logarithmic sweep produces them.
std::vector<double> log_pass_freqs(double centre, double decade_count) {
    // The decades are spread over 401 steps, with point 200 at the centre. Two decades around 100
    // give a ratio of 10^(2/401), about 1.01155, a start of 100 / 10^(400/401) = 10.0576 and, at
    // point 400, 994.27: a little less than a hundred times the start.
    const double freq_mult = std::pow(10.0, decade_count / 401);
    const double lstart = centre / std::pow(freq_mult, 200);
    std::vector<double> f(LAST_POINT + 1);
    f[0] = lstart;
    // Repeated multiplication carries its rounding along, so point 200 can land a hair below or
    // above the centre frequency.
    for (int i = 1; i <= LAST_POINT; i++)
        f[i] = f[i - 1] * freq_mult;
    return f;
}

// Both markers are globals and have to be set from the first frequency before the first column:
// 10.0576 gives 100 and 20. A second pass without this would start from whatever the first one
// left in them.
void log_pass(const std::vector<double> &f) {
    next_decade_marker = next_decade_f(f[0]);
    next_subdecade_marker = next_subdecade_f(f[0]);
    for (int i = 0; i <= LAST_POINT; i++)
        restore_log_crt(i, f[i]);
}

// Finds the column where a grid line is due: the first point at or above the level. The result is
// used as an index without a check, so a level asked for must not lie above the last frequency, or
// -1 comes back.
int first_point_reaching(const std::vector<double> &f, double level) {
    for (int i = 0; i <= LAST_POINT; i++)
        if (f[i] >= level) return i;
    return -1;
}

// The settings are global and outlive a test. They are put to the plain linear graticule before
// each test and again after it, so that a test sets only what it changes and leaves nothing to
// tests outside this fixture.
class Graticule : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_for_tests().do_BW = 0;
        settings_for_tests().wide_dots = 0;
        settings_for_tests().logsweep = 0;
    }
    void TearDown() override { SetUp(); }
};

struct LinearCase {
    int wide;
    const char *name;
};

void PrintTo(const LinearCase &c, std::ostream *os) {
    *os << c.name;
}

class LinearPass : public Graticule, public ::testing::WithParamInterface<LinearCase> {};

TEST_P(LinearPass, RebuildsExactlyTheWholeGraticule) {
    // The reference is drawn while wide dots are still off; what they add is then put in by hand
    // below.
    Surface expected = draw_crt_image();
    if (GetParam().wide) {
        // Wide dots widen the vertical centre line's ticks of point 198 to column 257.
        for (int y = CRT_TOP; y <= CRT_BOTTOM; y += CRT_TICK_STEP)
            expected[y * SCREEN_WIDTH + 257] = GREEN;
    }
    settings_for_tests().wide_dots = GetParam().wide;
    // Starting from yellow proves two things at once: inside the frame no old pixel survives the
    // pass, and outside it none is touched.
    reset_surface(OLD_TRACE);
    linear_pass();
    const Surface got = snapshot();
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            const bool inside = x >= CRT_LEFT && x <= CRT_RIGHT && y >= CRT_TOP && y <= CRT_BOTTOM;
            const uint8_t want = inside ? at(expected, x, y) : OLD_TRACE;
            ASSERT_EQ(at(got, x, y), want) << "pixel (" << x << ", " << y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dots, LinearPass,
                         ::testing::Values(LinearCase{0, "narrow"}, LinearCase{1, "wide"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The frame is left out: its sides are columns 300 and 460, its top and bottom rows 50 and 130,
// and those pixels do belong to the rebuild.
bool panel_interior(int x, int y) {
    return x >= 301 && x <= 459 && y >= 51 && y <= 129;
}

TEST_F(Graticule, LinearPassWithPanelKeepsItsInteriorAndSides) {
    // Taken before do_BW is set, so outside the panel's interior the pass has to agree with the
    // graticule without a panel.
    const Surface crt = draw_crt_image();
    settings_for_tests().do_BW = 1;
    reset_surface(OLD_TRACE);
    linear_pass();
    const Surface got = snapshot();
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++) {
        for (int x = CRT_LEFT; x <= CRT_RIGHT; x++) {
            const uint8_t want = panel_interior(x, y) ? OLD_TRACE : at(crt, x, y);
            ASSERT_EQ(at(got, x, y), want) << "pixel (" << x << ", " << y << ")";
        }
    }
    // The panel's frame: top border, left side (point 240), right edge, bottom row 130.
    for (int x = 300; x <= 460; x++) {
        EXPECT_EQ(at(got, x, 50), GREEN) << x;
        EXPECT_EQ(at(got, x, 130), GREEN) << x;
    }
    // In the linear graticule column 300 is green over its full height, not just beside the panel.
    // The logarithmic pass differs there: see its own panel test.
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++) {
        EXPECT_EQ(at(got, 300, y), GREEN) << y;
        EXPECT_EQ(at(got, 460, y), GREEN) << y;
    }
}

// What a column of the logarithmic graticule holds, from top to bottom.
enum class Column { Solid, Dotted, DivisionRows };

// The expected pixel of one column, worked out from the row alone. Both patterns count from
// CRT_TOP, so the top row is green in all three kinds.
uint8_t log_column_pixel(Column kind, int y) {
    switch (kind) {
    case Column::Solid:
        return GREEN;
    case Column::Dotted:
        return (y - CRT_TOP) % CRT_TICK_STEP == 0 ? GREEN : BLACK;
    case Column::DivisionRows:
        break;
    }
    return (y - CRT_TOP) % CRT_DIV == 0 ? GREEN : BLACK;
}

TEST_F(Graticule, LogPassOverTwoDecadesAround100kHz) {
    settings_for_tests().logsweep = 1;
    const std::vector<double> f = log_pass_freqs(100, 2);
    // The columns below are found from these frequencies, so the sequence is checked first. It
    // starts just above 10 and ends just below 1000, which leaves 100 as the only decade line
    // inside the graticule.
    ASSERT_NEAR(f[0], 10.0576, 1e-3);
    ASSERT_NEAR(f[400], 994.27, 1e-2);

    std::vector<Column> kind(LAST_POINT + 1, Column::DivisionRows);
    const int decade = first_point_reaching(f, 100);
    // The lines at 20 to 90 and 200 to 900, sixteen in all. A multiple of 1 or 10 would be a
    // decade and is left to the solid line.
    for (int m = 2; m <= 9; m++) {
        kind[first_point_reaching(f, m * 10.0)] = Column::Dotted;
        kind[first_point_reaching(f, m * 100.0)] = Column::Dotted;
    }
    // Set after the dotted columns so that the decade and the two frame sides win over whatever
    // kind was there before.
    kind[decade] = Column::Solid;
    kind[0] = kind[LAST_POINT] = Column::Solid;
    // Point 200 is at 100 only to within rounding, so the line may fall on it or on its neighbour.
    ASSERT_GE(decade, 199);
    ASSERT_LE(decade, 201);

    reset_surface(OLD_TRACE);
    // The band has to be black before the pass, since the label printed in it is compared below
    // with one drawn on a cleared band.
    clear_labels();
    log_pass(f);
    const Surface got = snapshot();
    for (int x = 0; x <= LAST_POINT; x++)
        for (int y = CRT_TOP; y <= CRT_BOTTOM; y++)
            ASSERT_EQ(at(got, CRT_LEFT + x, y), log_column_pixel(kind[x], y))
                << "point " << x << " row " << y;

    // The only label is the decade reached, 10 pixels left of its line.
    reset_surface(OLD_TRACE);
    clear_labels();
    setcolor(CYAN);
    outtextxy(CRT_LEFT + decade - 10, LABEL_ROW, "100kHz");
    const Surface label = snapshot();
    for (int y = LABEL_ROW; y <= LABEL_YEND; y++)
        for (int x = LABEL_XBEG; x <= LABEL_XEND; x++)
            ASSERT_EQ(at(got, x, y), at(label, x, y)) << "label pixel (" << x << ", " << y << ")";
}

TEST_F(Graticule, WideDotsWidenTheSubdecadeLines) {
    settings_for_tests().logsweep = 1;
    settings_for_tests().wide_dots = 1;
    const std::vector<double> f = log_pass_freqs(100, 2);
    // 300 / 10.0576 is 29.83, or 295.7 steps of the ratio, so the line at 300 belongs to point
    // 296; wide dots repeat its pattern at point 295.
    const int dotted = first_point_reaching(f, 300);
    reset_surface(BLACK);
    log_pass(f);
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++) {
        const uint8_t want = (y - CRT_TOP) % CRT_TICK_STEP == 0 ? GREEN : BLACK;
        EXPECT_EQ(screen_pixels[y][CRT_LEFT + dotted], want) << y;
        EXPECT_EQ(screen_pixels[y][CRT_LEFT + dotted - 1], want) << y;
    }
}

TEST_F(Graticule, LogPassWithPanelKeepsItsInteriorAndSides) {
    settings_for_tests().logsweep = 1;
    settings_for_tests().do_BW = 1;
    reset_surface(OLD_TRACE);
    log_pass(log_pass_freqs(100, 2));
    for (int y = 51; y <= 129; y++)
        for (int x = 301; x <= 459; x++)
            ASSERT_EQ(screen_pixels[y][x], OLD_TRACE) << "pixel (" << x << ", " << y << ")";
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++) {
        // Point 240, at about 158 kHz, is neither a decade nor a subdecade line. Its column is
        // therefore green as the panel's side down to row 130, and below that only on the division
        // rows.
        EXPECT_EQ(screen_pixels[y][300], y <= 130 || (y - CRT_TOP) % CRT_DIV == 0 ? GREEN : BLACK)
            << y;
        EXPECT_EQ(screen_pixels[y][460], GREEN) << y;
    }
    for (int x = 300; x <= 460; x++)
        EXPECT_EQ(screen_pixels[50][x], GREEN) << x;
}

// The next marker lies strictly above f: 20 gives 30, not 20 again. From 90 on the next subdecade
// is the decade itself, so 90 and 95 give 100 for both. Below 1 the steps shrink with the decade:
// 0.5 gives 0.6.
struct MarkerCase {
    double f, next_decade, next_subdecade;
};

void PrintTo(const MarkerCase &c, std::ostream *os) {
    *os << c.f;
}

class Markers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(Markers, NextDecadeAndSubdecade) {
    // Compared within a few units in the last place, as a value such as 0.6 has no exact binary
    // form and depends on how it was computed.
    EXPECT_DOUBLE_EQ(next_decade_f(GetParam().f), GetParam().next_decade);
    EXPECT_DOUBLE_EQ(next_subdecade_f(GetParam().f), GetParam().next_subdecade);
}

INSTANTIATE_TEST_SUITE_P(Table, Markers,
                         ::testing::Values(MarkerCase{10, 100, 20}, MarkerCase{20, 100, 30},
                                           MarkerCase{90, 100, 100}, MarkerCase{95, 100, 100},
                                           MarkerCase{10.0576, 100, 20}, MarkerCase{123, 1000, 200},
                                           MarkerCase{1, 10, 2}, MarkerCase{0.5, 1, 0.6},
                                           MarkerCase{3153.2, 10000, 4000}),
                         [](const auto &info) { return case_name(info.index, num(info.param.f)); });

// The frequency is in kHz. The number is padded to three places, so the unit starts at the same
// spot for 1, 10 and 100. The unit follows the value and not its rounded digits: 999.6 is below
// 1000 and reads 1000kHz.
struct LabelCase {
    double f;
    const char *text;
};

void PrintTo(const LabelCase &c, std::ostream *os) {
    *os << c.f << " -> '" << c.text << "'";
}

class Labels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Labels, TextUnderTheColumn) {
    constexpr int point = 100;
    reset_surface(BLACK);
    setcolor(CYAN);
    outtextxy(CRT_LEFT + point - 10, LABEL_ROW, GetParam().text);
    const Surface expected = snapshot();
    reset_surface(BLACK);
    // A colour other than the label's, so that print_label has to choose cyan by itself; it is
    // also expected to leave cyan set.
    setcolor(GREEN);
    print_label(point, GetParam().f);
    EXPECT_EQ(getcolor(), CYAN);
    EXPECT_TRUE(snapshot() == expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, Labels,
                         ::testing::Values(LabelCase{1, "  1kHz"}, LabelCase{1000, "  1MHz"},
                                           LabelCase{0.5, "500Hz"}, LabelCase{0.001, "  1Hz"},
                                           LabelCase{100, "100kHz"}, LabelCase{10000, " 10MHz"},
                                           LabelCase{1e5, "100MHz"}, LabelCase{999.6, "1000kHz"}),
                         [](const auto &info) { return case_name(info.index, num(info.param.f)); });

// A column is rebuilt only where something was drawn on it since its last rebuild, while its
// settings stay the same; the result is always that of rebuilding it whole.
struct RebuildCase {
    const char *name;
    int bw_before, bw_after; // the panel's setting for the first and the second pass
    bool log;
    int wide;
};

void PrintTo(const RebuildCase &c, std::ostream *os) {
    *os << c.name;
}

class PartialRebuild : public Graticule, public ::testing::WithParamInterface<RebuildCase> {};

// Whatever a sweep and its commands draw over the graticule between two passes.
void draw_over_graticule() {
    // Lines, a single pixel, text and a cleared viewport each reach the surface by a different
    // call, and each has to mark the columns it touched. All of it stays within the graticule,
    // which the comparison with a fresh drawing relies on.
    setcolor(YELLOW);
    line(CRT_LEFT, 300, CRT_RIGHT, 60);
    line(100, CRT_TOP, 101, CRT_BOTTOM);
    putpixel(300, CRT_BOTTOM, YELLOW);
    outtextxy(200, 200, "trace");
    // This rectangle crosses the panel's bottom row 130 and begins on its left side, so parts of
    // the panel's frame are wiped as well.
    setviewport(300, 100, 400, 150, 1);
    clearviewport();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

// Runs the same drawing with one difference: with whole set, the second pass is told that the
// entire surface changed and can skip nothing. Its image is the measure for the pass that rebuilds
// in part.
Surface two_passes(const RebuildCase &c, bool whole) {
    reset_surface(BLACK);
    draw_crt();
    const std::vector<double> f = log_pass_freqs(100, 2);
    settings_for_tests().logsweep = c.log ? 1 : 0;
    settings_for_tests().wide_dots = c.wide;
    settings_for_tests().do_BW = c.bw_before;
    if (c.log)
        log_pass(f);
    else
        linear_pass();
    draw_over_graticule();
    // In the panel_on and panel_off cases the setting changes here, between the passes, so columns
    // with nothing drawn on them need a rebuild too.
    settings_for_tests().do_BW = c.bw_after;
    if (whole) gr_surface_changed();
    if (c.log)
        log_pass(f);
    else
        linear_pass();
    return snapshot();
}

TEST_P(PartialRebuild, GivesTheWholeRebuild) {
    const RebuildCase &c = GetParam();
    const Surface part = two_passes(c, false);
    EXPECT_TRUE(part == two_passes(c, true));
    // Everything drawn lay on the graticule, so the plain linear pass leaves it as new.
    if (!c.log && !c.bw_after && !c.wide) {
        // For panel_off this also shows that nothing of the panel stays behind.
        EXPECT_TRUE(part == draw_crt_image());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PartialRebuild,
                         ::testing::Values(RebuildCase{"linear", 0, 0, false, 0},
                                           RebuildCase{"panel", 1, 1, false, 0},
                                           RebuildCase{"panel_on", 0, 1, false, 0},
                                           RebuildCase{"panel_off", 1, 0, false, 0},
                                           RebuildCase{"log", 0, 0, true, 0},
                                           RebuildCase{"log_panel", 1, 1, true, 0},
                                           RebuildCase{"wide_dots", 0, 0, false, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Dotted columns (the markers' search band): at every rebuild, whole or in part, the
// plain column with dots on every row the grid leaves free (from below the panel where it
// stands); once no longer dotted, the plain column again.
TEST_F(Graticule, DottedColumnsKeepTheGridAndGoAgain) {
    constexpr int DOTS = 9;
    // A plain column, a division line, the centre line with its ticks, a panel column.
    const int columns[] = {100, 120, 200, 300};
    const struct {
        const char *name;
        bool log;
        int bw;
    } cases[] = {{"linear", false, 0}, {"log", true, 0}, {"panel", false, 1}};
    const std::vector<double> f = log_pass_freqs(100, 2);
    const auto pass = [&f](bool log) {
        if (log)
            log_pass(f);
        else
            linear_pass();
    };
    set_dotted_colour(DOTS);
    for (const auto &c : cases) {
        settings_for_tests().logsweep = c.log ? 1 : 0;
        settings_for_tests().do_BW = c.bw;
        reset_surface(BLACK);
        draw_crt();
        pass(c.log);
        // Taken after a pass and before any column is dotted, so it holds this mode's own grid,
        // with the panel's frame where there is one.
        const Surface plain = snapshot();
        for (int x : columns)
            set_column_dotted(x, true);
        // The first round has nothing drawn since the last pass, so the dots must appear because
        // the columns' state changed. The second draws over them and checks that they come back.
        for (bool partial : {false, true}) {
            if (partial) draw_over_graticule();
            pass(c.log);
            const Surface got = snapshot();
            for (int y = 0; y < SCREEN_HEIGHT; y++)
                for (int x = CRT_LEFT; x <= CRT_RIGHT; x++) {
                    if (c.bw && panel_interior(x, y)) continue; // the panel's, not rebuilt
                    const int p = x - CRT_LEFT;
                    // The same points as in the list above; a column added there has to be added
                    // here.
                    const bool dotted_column = p == 100 || p == 120 || p == 200 || p == 300;
                    // Point 300 lies under the panel when that is on, so its dots start one row
                    // below the panel's bottom; points 100, 120 and 200 are left of it and start
                    // at the top.
                    const int top =
                        c.bw && p >= BW_PANEL_LEFT_POINT ? BW_PANEL_BOTTOM + 1 : CRT_TOP;
                    // Offsets from the top that divide by 4 keep the plain pixel and the three
                    // rows between take the dot: 1, 2 and 3 are dotted, 4 is not. The bottom row
                    // stays with the frame.
                    const bool dot =
                        dotted_column && y >= top && y < CRT_BOTTOM && (y - CRT_TOP) % 4 != 0;
                    ASSERT_EQ(at(got, x, y), dot ? DOTS : at(plain, x, y))
                        << c.name << (partial ? " partial" : " whole") << " (" << x << ", " << y
                        << ")";
                }
        }
        // The fixture does not reset dotted columns, so this also cleans up for the next case.
        // Nothing is drawn before the pass that follows: the change of state alone must bring the
        // plain column back.
        for (int x : columns)
            set_column_dotted(x, false);
        pass(c.log);
        const Surface undotted = snapshot();
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                if (!(c.bw && panel_interior(x, y))) {
                    ASSERT_EQ(at(undotted, x, y), at(plain, x, y))
                        << c.name << " undotted (" << x << ", " << y << ")";
                }
    }
}

TEST(ClearLabels, ClearsTheLabelBandOnly) {
    reset_surface(OLD_TRACE);
    clear_labels();
    // Goes one pixel beyond the band on each side, where an overrun would show first.
    for (int y = LABEL_ROW - 1; y <= LABEL_YEND + 1; y++) {
        for (int x = LABEL_XBEG - 1; x <= LABEL_XEND + 1; x++) {
            const bool band =
                x >= LABEL_XBEG && x <= LABEL_XEND && y >= LABEL_ROW && y <= LABEL_YEND;
            ASSERT_EQ(screen_pixels[y][x], band ? int{BLACK} : int{OLD_TRACE}) << x << ", " << y;
        }
    }
    // The viewport is the whole screen again.
    putpixel(0, 0, GREEN);
    EXPECT_EQ(screen_pixels[0][0], GREEN);
}

} // namespace
