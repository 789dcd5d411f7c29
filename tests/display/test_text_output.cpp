// Cell-by-cell text, the message line and line input, checked on the surface pixels; the
// keys come from key script files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/text_output.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

constexpr uint8_t BEFORE = YELLOW; // stands for whatever the screen showed
constexpr int BOX_YEND = 469;
constexpr int MSG_TEXT_X = 66;
constexpr int MSG_TEXT_Y = 446;

using Surface = std::vector<uint8_t>;

void reset_surface(uint8_t fill) {
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    std::memset(screen_pixels, fill, sizeof screen_pixels);
}

Surface snapshot() {
    return Surface(&screen_pixels[0][0], &screen_pixels[0][0] + sizeof screen_pixels);
}

uint8_t at(const Surface &s, int x, int y) {
    return s[y * SCREEN_WIDTH + x];
}

bool in_box(int x, int y) {
    return x >= 60 && x <= 460 && y >= 430 && y <= BOX_YEND;
}

// The viewport is the whole screen: a pixel at (0, 0) lands on the screen's corner.
void expect_whole_screen_viewport() {
    const uint8_t old = screen_pixels[0][0];
    putpixel(0, 0, CYAN);
    EXPECT_EQ(screen_pixels[0][0], CYAN);
    screen_pixels[0][0] = old;
}

TEST(GrPutch, ReplacesTheOldGlyphAndMovesX) {
    reset_surface(BEFORE);
    int x = 100, y = 100;
    setcolor(LIGHTGRAY);
    gr_putch(&x, &y, 'W');
    EXPECT_EQ(x, 108);
    int x2 = 100;
    setcolor(CYAN);
    gr_putch(&x2, &y, 'i');
    EXPECT_EQ(x2, 108);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(getcolor(), CYAN);
    const Surface got = snapshot();

    reset_surface(BEFORE);
    setviewport(100, 100, 107, 107, 1);
    clearviewport();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    setcolor(CYAN);
    outtextxy(100, 100, "i");
    EXPECT_TRUE(got == snapshot()) << "only the new glyph on a blank cell";
}

TEST(GrPuts, DrawsCellByCellAndEndsBehindTheText) {
    reset_surface(BEFORE);
    int x = 20, y = 30;
    setcolor(LIGHTGRAY);
    gr_puts(&x, &y, "Hello");
    EXPECT_EQ(x, 20 + 5 * 8);
    const Surface got = snapshot();

    reset_surface(BEFORE);
    setviewport(20, 30, 59, 37, 1);
    clearviewport();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    setcolor(LIGHTGRAY);
    outtextxy(20, 30, "Hello");
    EXPECT_TRUE(got == snapshot());
}

TEST(GrMesg, ShowsTheTextClippedToTheBoxAndRemovesIt) {
    const std::string text(60, 'M'); // longer than the 49 characters that fit
    reset_surface(BLACK);
    setcolor(LIGHTGRAY);
    outtextxy(MSG_TEXT_X, MSG_TEXT_Y, text.c_str());
    const Surface unclipped = snapshot();

    reset_surface(BEFORE);
    setcolor(GREEN);
    EXPECT_EQ(gr_mesg(text.c_str()), 0);
    EXPECT_EQ(getcolor(), LIGHTGRAY);
    expect_whole_screen_viewport();
    const Surface got = snapshot();
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            uint8_t want = BEFORE;
            if (in_box(x, y)) {
                const bool frame = x == 60 || x == 460 || y == 430 || y == BOX_YEND;
                want = frame ? uint8_t{LIGHTGRAY} : at(unclipped, x, y);
            }
            ASSERT_EQ(at(got, x, y), want) << "pixel (" << x << ", " << y << ")";
        }
    }

    setcolor(GREEN);
    gr_mesg("");
    EXPECT_EQ(getcolor(), GREEN);
    expect_whole_screen_viewport();
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(screen_pixels[y][x], in_box(x, y) ? int{BLACK} : int{BEFORE})
                << x << ", " << y;
}

// A message of two rows: both in the box, centred together where one row stands, and
// within the box's width.
TEST(GrMesg, ShowsALineBreakAsASecondRow) {
    const std::string first = "Cannot update setup file!";
    const std::string second(MSG_ROW_CHARS, 'M');
    constexpr int ROW_STEP = 12; // the font's 8 rows and the gap between the rows
    reset_surface(BLACK);
    setcolor(LIGHTGRAY);
    outtextxy(MSG_TEXT_X, MSG_TEXT_Y - ROW_STEP / 2, first.c_str());
    outtextxy(MSG_TEXT_X, MSG_TEXT_Y + ROW_STEP / 2, second.c_str());
    const Surface expected = snapshot();

    reset_surface(BEFORE);
    gr_mesg((first + "\n" + second).c_str());
    expect_whole_screen_viewport();
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            uint8_t want = BEFORE;
            if (in_box(x, y)) {
                const bool frame = x == 60 || x == 460 || y == 430 || y == BOX_YEND;
                want = frame ? uint8_t{LIGHTGRAY} : at(expected, x, y);
            }
            ASSERT_EQ(screen_pixels[y][x], want) << "pixel (" << x << ", " << y << ")";
        }
    }
    // The whole second row is drawn: its last glyph's pixels are inside the box.
    bool last_glyph_drawn = false;
    for (int x = MSG_TEXT_X + (MSG_ROW_CHARS - 1) * 8; x < MSG_TEXT_X + MSG_ROW_CHARS * 8; x++)
        for (int y = MSG_TEXT_Y + ROW_STEP / 2; y < MSG_TEXT_Y + ROW_STEP / 2 + 8; y++)
            last_glyph_drawn = last_glyph_drawn || screen_pixels[y][x] == LIGHTGRAY;
    EXPECT_TRUE(last_glyph_drawn);
    gr_mesg("");
}

// A key script in a temporary file, used by the keyboard until the next one.
void use_keys(const std::string &script) {
    const TempDir tmp("test_text_output_keys");
    const std::string path = (tmp / "keys").string();
    write_file(path, script);
    ASSERT_EQ(kb_open_script(path.c_str()), 0);
}

struct GetsCase {
    const char *name;
    const char *keys;
    int capacity;
    std::string text;     // what the buffer holds from byte 2 on
    int next_key;         // the key left waiting after the entry
    bool escaped = false; // Escape ended the entry
    int classic_keys = 0; // the classic key set, whose full line ends by itself
};

void PrintTo(const GetsCase &c, std::ostream *os) {
    *os << c.name;
}

class GrGets : public ::testing::TestWithParam<GetsCase> {};

TEST_P(GrGets, FillsTheBuffer) {
    const GetsCase &c = GetParam();
    use_keys(c.keys);
    settings_for_tests().classic = c.classic_keys;
    std::vector<char> s(c.capacity + 2, '\x55');
    s[0] = static_cast<char>(c.capacity);
    reset_surface(BEFORE);
    EXPECT_EQ(gr_gets(s.data(), "Name: "), c.escaped ? GETS_ESCAPED : 0);
    EXPECT_EQ(static_cast<int>(s[1]), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::string(&s[2], c.text.size()), c.text);
    EXPECT_EQ(s[2 + c.text.size()], 0);
    EXPECT_EQ(getch(), c.next_key);
    settings_for_tests().classic = 0;

    // The box is gone, nothing else was touched, and the echo colour stays current.
    EXPECT_EQ(getcolor(), CYAN);
    expect_whole_screen_viewport();
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(screen_pixels[y][x], in_box(x, y) ? int{BLACK} : int{BEFORE})
                << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GrGets,
    ::testing::Values(
        GetsCase{"Enter", "abc<Enter>z", 71, "abc", 'z'},
        GetsCase{"EnterAlone", "<Enter>z", 71, "", 'z'},
        GetsCase{"Escape", "abc<Esc>z", 71, "", 'z', true},
        GetsCase{"Backspace", "ab<Bksp>c<Enter>z", 71, "ac", 'z'},
        GetsCase{"BackspaceAtStart", "<Bksp>x<Enter>z", 71, "x", 'z'},
        // A full line takes nothing more: the rest waits for Enter, and Backspace makes
        // room again.
        GetsCase{"FullBufferWaitsForEnter", "abcdefghijklmnop<Enter>z", 14, "abcdefghijklm", 'z'},
        GetsCase{"FullBufferEscaped", "abcdefghijklmnop<Esc>z", 14, "", 'z', true},
        GetsCase{"FullBufferBackspace", "abcdefghijklmnop<Bksp>xy<Enter>z", 14, "abcdefghijklx",
                 'z'},
        GetsCase{"ClassicFullBufferEnds", "abcdefghijklmnop<Enter>z", 14, "abcdefghijklm", 'n',
                 false, 1},
        // Extended keys are dropped whole; every code with a glyph is taken.
        GetsCase{"ExtendedKeysDropped", "<F1>a<A-x><code:200><Del><Enter>z", 71, "a\xC8", 'z'},
        GetsCase{"EditingAfterAnArrow", "10M7<Left><Bksp><Bksp>5<Enter>z", 71, "105", 'z'},
        GetsCase{"GlyphsBelowSpace", "<code:21><code:20><code:1><Enter>z", 71, "\x15\x14\x01", 'z'},
        GetsCase{"PrefixAtTheEnd", "ab<code:0>", 71, "", KEY_ESC, true},
        GetsCase{"CapacityTwo", "ab<Enter>z", 2, "a", 'z'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GrGetsSmall, CapacityBelowTwoReadsNoKey) {
    for (int capacity : {1, 0, -5}) {
        use_keys("q");
        char s[4] = {static_cast<char>(capacity), 'x', 'y', 'z'};
        reset_surface(BEFORE);
        gr_gets(s, "Prompt");
        EXPECT_EQ(s[1], 'x');
        EXPECT_EQ(s[2], 'y');
        EXPECT_EQ(getch(), 'q') << capacity;
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                ASSERT_EQ(screen_pixels[y][x], in_box(x, y) ? int{BLACK} : int{BEFORE})
                    << x << ", " << y;
    }
}

TEST(ReportError, PrintsAConsoleLineWhileNoScreenIsOpen) {
    ASSERT_FALSE(gr_is_open());
    reset_surface(BEFORE);
    ::testing::internal::CaptureStdout();
    report_error("Cannot update setup file!");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot update setup file!\n");
    EXPECT_EQ(screen_pixels[MSG_TEXT_Y][MSG_TEXT_X], BEFORE);
}

} // namespace

namespace {

TEST(ReportError, ShowsTheMessageAndRemovesItWhileTheScreenIsOpen) {
    unsetenv("TROLMER_VIDEO");
    use_keys("x"); // a scripted keyboard: no window, and delay() does not sleep
    ASSERT_TRUE(gr_open());
    reset_surface(BEFORE);
    ::testing::internal::CaptureStdout();
    report_error("Cannot update setup file!");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    gr_close();
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(screen_pixels[y][x], in_box(x, y) ? int{BLACK} : int{BEFORE})
                << x << ", " << y;
}

} // namespace
