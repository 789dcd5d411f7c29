// The in-memory surface: lines, pixels, rectangles, viewports with and without clipping,
// clearing and text, checked pixel by pixel.
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "display/font.h"
#include "display/graphics.h"
#include "tests/test_names.h"

namespace {

using Pixels = std::set<std::pair<int, int>>; // (x, y) of every pixel not black

constexpr int INK = CYAN;
constexpr uint8_t OLD = BROWN; // stands for what the screen showed before

void reset(uint8_t fill = BLACK) {
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    std::memset(screen_pixels, fill, sizeof screen_pixels);
    setcolor(INK);
}

Pixels inked(uint8_t colour = INK) {
    Pixels p;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            if (screen_pixels[y][x] == colour) p.insert({x, y});
    return p;
}

Pixels line_pixels(int x1, int y1, int x2, int y2) {
    reset();
    line(x1, y1, x2, y2);
    return inked();
}

struct LineCase {
    int x1, y1, x2, y2;
};

class LineShape : public ::testing::TestWithParam<LineCase> {};

// Both end points, one pixel per step of the longer axis, each a king's move from the last,
// never more than half a pixel off the ideal line, and the same pixels drawn backwards.
TEST_P(LineShape, IsAConnectedThinLineThroughBothEnds) {
    const LineCase c = GetParam();
    const Pixels p = line_pixels(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(p.count({c.x1, c.y1}));
    EXPECT_TRUE(p.count({c.x2, c.y2}));
    const int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
    ASSERT_EQ(p.size(), static_cast<size_t>(std::max(dx, dy) + 1));
    const bool steep = dy > dx;
    std::set<int> majors;
    for (auto [x, y] : p) {
        majors.insert(steep ? y : x);
        // Distance along the minor axis from the exact line, in pixels.
        if (dx == 0 && dy == 0) continue;
        const double t =
            steep ? double(y - c.y1) / (c.y2 - c.y1) : double(x - c.x1) / (c.x2 - c.x1);
        const double ideal = steep ? c.x1 + t * (c.x2 - c.x1) : c.y1 + t * (c.y2 - c.y1);
        EXPECT_LE(std::abs((steep ? x : y) - ideal), 0.5) << x << ", " << y;
    }
    EXPECT_EQ(majors.size(), p.size()); // one pixel per step
    EXPECT_EQ(line_pixels(c.x2, c.y2, c.x1, c.y1), p);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineShape,
    ::testing::Values(LineCase{5, 5, 5, 5}, LineCase{10, 20, 300, 20}, LineCase{300, 20, 10, 20},
                      LineCase{7, 0, 7, 479}, LineCase{0, 0, 100, 100}, LineCase{100, 0, 0, 100},
                      LineCase{0, 0, 4, 2}, LineCase{3, 9, 639, 11}, LineCase{60, 370, 61, 50},
                      LineCase{400, 3, 13, 477}, LineCase{0, 479, 639, 0}),
    [](const auto &info) {
        return case_name(info.index, num(info.param.x1) + " " + num(info.param.y1) + " " +
                                         num(info.param.x2) + " " + num(info.param.y2));
    });

TEST(Line, OffScreenEndsAreClippedToTheSameLine) {
    // A long line far beyond the screen: what shows is exactly the visible part of the line
    // drawn between two on-screen points of it.
    const Pixels far = line_pixels(-100000, -100000, 100000, 100000);
    const Pixels near = line_pixels(0, 0, 479, 479);
    EXPECT_EQ(far, near);
}

TEST(Line, ClippedToTheViewportAndRelativeToItsOrigin) {
    const Pixels whole = line_pixels(0, 0, 400, 200);
    reset();
    setviewport(100, 20, 199, 79, 1);
    line(-100, -20, 300, 180);
    Pixels inside;
    for (auto [x, y] : whole)
        if (x >= 100 && x <= 199 && y >= 20 && y <= 79) inside.insert({x, y});
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inked(), inside);

    // Without clipping the same line shows whole.
    reset();
    setviewport(100, 20, 199, 79, 0);
    line(-100, -20, 300, 180);
    EXPECT_EQ(inked(), whole);
}

TEST(Pixel, RelativeToViewportClippedAndNeverOutsideTheMemory) {
    reset();
    setviewport(10, 20, 30, 40, 1);
    putpixel(0, 0, YELLOW);
    putpixel(20, 20, YELLOW);
    putpixel(21, 0, YELLOW); // outside the viewport: not drawn
    putpixel(-1, 5, YELLOW);
    EXPECT_EQ(inked(YELLOW), (Pixels{{10, 20}, {30, 40}}));
    EXPECT_EQ(getpixel(0, 0), YELLOW);
    EXPECT_EQ(getpixel(20, 20), YELLOW);

    setviewport(10, 20, 30, 40, 0);
    putpixel(21, 0, YELLOW);     // unclipped: drawn
    putpixel(-10, -20, GREEN);   // the screen's corner
    putpixel(10000, 5, YELLOW);  // beyond the memory: ignored
    putpixel(5, -10000, YELLOW); // likewise
    EXPECT_EQ(screen_pixels[20][31], YELLOW);
    EXPECT_EQ(screen_pixels[0][0], GREEN);
    EXPECT_EQ(getpixel(-10, -20), GREEN);
    EXPECT_EQ(getpixel(10000, 0), BLACK);
    EXPECT_EQ(inked(YELLOW).size(), 3u);

    reset();
    putpixel(1, 1, 0x1E); // colour numbers wrap to 0-15
    EXPECT_EQ(getpixel(1, 1), 14);
}

TEST(Rectangle, IsTheOutlineThroughTheFourCorners) {
    reset();
    rectangle(10, 20, 14, 23);
    Pixels want;
    for (int x = 10; x <= 14; x++)
        want.insert({x, 20}), want.insert({x, 23});
    for (int y = 20; y <= 23; y++)
        want.insert({10, y}), want.insert({14, y});
    EXPECT_EQ(inked(), want);

    // Relative to the viewport, and clipped by it.
    reset();
    setviewport(100, 100, 110, 110, 1);
    rectangle(5, 5, 20, 20);
    Pixels clipped;
    for (int i = 105; i <= 110; i++)
        clipped.insert({i, 105}), clipped.insert({105, i});
    EXPECT_EQ(inked(), clipped);
}

TEST(Viewport, ClearFillsOnlyTheViewportAndMovesToItsOrigin) {
    reset(OLD);
    setviewport(50, 60, 149, 99, 1);
    moveto(30, 30);
    clearviewport();
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            const bool inside = x >= 50 && x <= 149 && y >= 60 && y <= 99;
            ASSERT_EQ(screen_pixels[y][x], inside ? uint8_t{BLACK} : OLD) << x << ", " << y;
        }
    // Unclipped viewports clear their own rectangle too.
    setviewport(0, 0, 9, 9, 0);
    clearviewport();
    EXPECT_EQ(screen_pixels[9][9], BLACK);
    EXPECT_EQ(screen_pixels[10][10], OLD);
}

TEST(Viewport, ARectangleOffTheScreenIsRefused) {
    reset();
    setviewport(10, 10, 20, 20, 1);
    setviewport(600, 0, 700, 10, 1);
    setviewport(30, 30, 20, 40, 1);
    putpixel(0, 0, YELLOW);
    EXPECT_EQ(screen_pixels[10][10], YELLOW);
}

// The pixels of glyph c drawn with its top left corner at (x, y).
Pixels glyph_at(unsigned char c, int x, int y) {
    Pixels p;
    for (int row = 0; row < FONT_CELL; row++)
        for (int col = 0; col < FONT_CELL; col++)
            if (font_8x8[c][row] & (0x80 >> col)) p.insert({x + col, y + row});
    return p;
}

TEST(Text, DrawsOnlyTheGlyphPixelsInTheCurrentColour) {
    reset(OLD);
    outtextxy(100, 200, "A");
    EXPECT_EQ(inked(), glyph_at('A', 100, 200));
    // The pixels around the glyph keep what they showed.
    int old = 0;
    for (int y = 200; y < 208; y++)
        for (int x = 100; x < 108; x++)
            old += screen_pixels[y][x] == OLD;
    EXPECT_EQ(old, 64 - static_cast<int>(glyph_at('A', 0, 0).size()));
}

TEST(Text, OuttextAdvancesThePositionOuttextxyDoesNot) {
    reset();
    moveto(40, 50);
    outtext("ab");
    EXPECT_EQ(getx(), 56);
    EXPECT_EQ(gety(), 50);
    outtextxy(0, 0, "xyz");
    EXPECT_EQ(getx(), 56);
    outtext("c");
    Pixels want = glyph_at('a', 40, 50);
    want.merge(glyph_at('b', 48, 50));
    want.merge(glyph_at('x', 0, 0));
    want.merge(glyph_at('y', 8, 0));
    want.merge(glyph_at('z', 16, 0));
    want.merge(glyph_at('c', 56, 50));
    EXPECT_EQ(inked(), want);
    EXPECT_EQ(textwidth("hello"), 40);
    EXPECT_EQ(textwidth(""), 0);
    EXPECT_EQ(textheight("hello"), 8);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
}

TEST(Text, SolidBlockFillsItsCellAndTextIsClippedPixelByPixel) {
    reset();
    setviewport(20, 30, 27 + 4, 37, 1); // one cell and half of the next
    outtextxy(0, 0, "\xDB\xDB");
    Pixels want;
    for (int y = 30; y <= 37; y++)
        for (int x = 20; x <= 31; x++)
            want.insert({x, y});
    EXPECT_EQ(inked(), want);
}

TEST(Font, PrintableGlyphsAreDistinctAndSpaceIsEmpty) {
    std::set<std::vector<uint8_t>> seen;
    for (int c = '!'; c <= '~'; c++) {
        std::vector<uint8_t> g(font_8x8[c], font_8x8[c] + FONT_CELL);
        EXPECT_NE(g, std::vector<uint8_t>(FONT_CELL, 0)) << "code " << c;
        EXPECT_TRUE(seen.insert(g).second) << "code " << c << " repeats another glyph";
    }
    for (int row = 0; row < FONT_CELL; row++) {
        EXPECT_EQ(font_8x8[' '][row], 0);
        EXPECT_EQ(font_8x8[219][row], 0xFF);
    }
}

TEST(Font, UnicodeToCodePage) {
    const std::pair<uint32_t, int> cases[] = {
        {'A', 'A'},     {' ', ' '},     {'~', '~'},     {0x00E4, 0x84}, {0x00B5, 0xE6},
        {0x00B0, 0xF8}, {0x2588, 0xDB}, {0x00A0, 0xFF}, {0x00A7, 0x15}, {0x00B6, 0x14},
        {0x263A, 0x01}, {0x25BC, 0x1F}, {0x2302, 0x7F}, {0x20AC, -1},   {0x0000, -1},
        {0x0015, -1},   {0x001F, -1},   {0x007F, -1}};
    for (auto [u, code] : cases)
        EXPECT_EQ(cp437_from_unicode(u), code) << std::hex << u;
}

// Every character the font shows can be typed: each code that it draws has exactly one
// Unicode character, and code 0 (the prefix of extended keys) none.
TEST(Font, EveryDrawnCodeHasItsUnicodeCharacter) {
    int found[FONT_CODES] = {};
    for (uint32_t u = 0; u <= 0xFFFF; u++) {
        const int code = cp437_from_unicode(u);
        if (code >= 0) found[code]++;
    }
    EXPECT_EQ(found[0], 0);
    for (int code = 1; code < FONT_CODES; code++) {
        EXPECT_TRUE(font_draws(code)) << "code " << code;
        EXPECT_EQ(found[code], 1) << "code " << code;
    }
    EXPECT_FALSE(font_draws(0));
}

TEST(Palette, IsTheColourDumpPalette) {
    EXPECT_EQ(screen_palette[7].red, 128);
    EXPECT_EQ(screen_palette[8].red, 128);
    EXPECT_EQ(screen_palette[8].blue, 128);
    EXPECT_EQ(screen_palette[14].red, 255);
    EXPECT_EQ(screen_palette[14].green, 255);
    EXPECT_EQ(screen_palette[14].blue, 0);
    EXPECT_EQ(screen_palette[1].blue, 128);
    EXPECT_EQ(screen_palette[1].red, 0);
}

TEST(Open, HeadlessClearsAndResetsTheState) {
    ASSERT_EQ(setenv("TROLMER_VIDEO", "none", 1), 0);
    reset(OLD);
    setviewport(5, 5, 10, 10, 0);
    setcolor(GREEN);
    ASSERT_TRUE(gr_open());
    EXPECT_TRUE(gr_is_open());
    EXPECT_EQ(getcolor(), 15);
    EXPECT_EQ(getbkcolor(), BLACK);
    EXPECT_TRUE(inked(OLD).empty());
    putpixel(0, 0, YELLOW);
    putpixel(-1, 0, YELLOW); // clipping is on again
    EXPECT_EQ(inked(YELLOW), (Pixels{{0, 0}}));
    gr_close();
    EXPECT_FALSE(gr_is_open());
    unsetenv("TROLMER_VIDEO");
}

} // namespace
