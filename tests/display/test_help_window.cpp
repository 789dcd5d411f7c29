#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "display/graphics.h"
#include "display/help_window.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"
#include "tests/screen_text.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace {

struct TextRow {
    int y;
    const char *text;
};

const std::vector<TextRow> normal_rows = {
    {10, " Commands:       "},    {25, " f(frequency[M|H])"},   {35, " s(freq.span[M|H])"},
    {45, " i(freq.step[M|H])"},   {55, " r(ref.level)    "},    {65, " d(dB/div)       "},
    {75, " l(log.decades)  "},    {85, " o(freq. offset)  "},   {95, " m(ext.multiply) "},
    {105, " c(Cpar for LC) "},    {115, " a(ext.attenuator) "}, {125, " e(pre/deemphasis)"},
    {135, " t(screen title) "},   {145, " z:cal, Alt-z:uncal"}, {155, " k(skip 'x' points)"},
    {165, " w(wait states)   "},  {180, "  Trace memory:"},     {190, " F1..F8 : Store"},
    {200, " AltFn  : Clear"},     {210, " CtlFn  : Write"},     {220, " ShftFn : Read"},
    {240, " <>  : frequency "},   {250, " ^v  : span      "},   {260, " +-  : ref.level "},
    {270, " v: toggle ADC mode"}, {280, " b: toggle BW mode"},  {290, " h: hardcopy (.bmp)"},
    {300, " <ESC>: exit     "},   {310, " SPACE : pause   "},
};

const std::vector<TextRow> adc_rows = {
    {15, " ADC mode commands: "}, {35, " f(frequency[M|H])"},   {45, " s(freq.span[M|H])"},
    {55, " i(freq.step[M|H])"},   {65, " g(mV/div)       "},    {75, " z(mV offset)    "},
    {85, " l(log.decades)  "},    {95, " o(freq. offset)  "},   {105, " m(ext.multiply) "},
    {115, " t(screen title) "},   {125, " k(skip 'x' points)"}, {135, " w(wait states)   "},
    {155, "  Trace memory:"},     {165, " F1..F8 : Store"},     {175, " AltFn  : Clear"},
    {185, " CtlFn  : Write"},     {195, " ShftFn : Read"},      {215, " <>  : frequency "},
    {225, " ^v  : span      "},   {235, " +-  : ref.volts "},   {245, " v: toggle ADC mode"},
    {255, " h: hardcopy (.bmp)"}, {275, " <ESC>: exit     "},   {285, " SPACE : pause   "},
};

uint8_t shown[SCREEN_HEIGHT][SCREEN_WIDTH];

// The help key: the window with the command table's rows of the current mode.
void help() {
    HelpRow rows[64];
    help(rows, help_rows(rows, 64));
}

void blank_screen() {
    setviewport(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 1);
    memset(screen_pixels, 0, sizeof screen_pixels);
}

// What the open window must look like: the green frame and the rows of text, light grey,
// clipped to the interior.
void draw_expected(const std::vector<std::string> &texts, const std::vector<int> &ys) {
    blank_screen();
    setcolor(GREEN);
    rectangle(480, 50, 639, 370);
    setviewport(481, 51, 638, 369, 1);
    setcolor(LIGHTGRAY);
    for (size_t i = 0; i < texts.size(); i++)
        outtextxy(0, ys[i], texts[i].c_str());
    setviewport(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 1);
}

void expect_shown_equals_screen() {
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(shown[y][x], screen_pixels[y][x]) << "pixel " << x << "," << y;
}

class HelpWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_for_tests().ADC_mode = 0;
        // The window as the classic screen has it, pixel for pixel.
        settings_for_tests().classic = 1;
        blank_screen();
    }
    void TearDown() override {
        // Leave the window closed for the next test.
        while (help_shown())
            help();
        settings_for_tests().classic = 0;
    }
    void write_help(const std::string &bytes) {
        FILE *f = fopen(HELP_FNAME, "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(fclose(f), 0);
    }
    // Opens the window and compares the whole screen with the expected rows.
    void open_and_compare(const std::vector<std::string> &texts, const std::vector<int> &ys) {
        blank_screen();
        help();
        memcpy(shown, screen_pixels, sizeof shown);
        draw_expected(texts, ys);
        expect_shown_equals_screen();
    }
    void open_and_compare_table(const std::vector<TextRow> &rows) {
        std::vector<std::string> texts;
        std::vector<int> ys;
        for (const TextRow &r : rows) {
            texts.push_back(r.text);
            ys.push_back(r.y);
        }
        open_and_compare(texts, ys);
    }
    // Rows of a help file: the n-th piece at 20 + 10 n.
    void open_and_compare_file(const std::vector<std::string> &texts) {
        std::vector<int> ys;
        for (size_t i = 0; i < texts.size(); i++)
            ys.push_back(20 + 10 * static_cast<int>(i));
        open_and_compare(texts, ys);
    }
    TempDir tmp{"helpwin", TempDir::ENTER};
};

TEST_F(HelpWindow, NormalTableWithoutHelpFile) {
    open_and_compare_table(normal_rows);
}

TEST_F(HelpWindow, AdcTableInAdcMode) {
    settings_for_tests().ADC_mode = 1;
    open_and_compare_table(adc_rows);
}

TEST_F(HelpWindow, SecondCallEmptiesTheStripFrameIncluded) {
    memset(screen_pixels, 5, sizeof screen_pixels);
    help();
    help();
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            bool strip = x >= 480 && y >= 50 && y <= 370;
            ASSERT_EQ(screen_pixels[y][x], strip ? 0 : 5) << x << "," << y;
        }
    // Both calls leave the viewport on the whole screen.
    putpixel(0, 0, 9);
    EXPECT_EQ(screen_pixels[0][0], 9);
}

TEST_F(HelpWindow, EmptyHelpFileGivesAnEmptyFrame) {
    write_help("");
    open_and_compare_file({});
}

TEST_F(HelpWindow, HelpFileLinesWithAnyLineEnd) {
    std::string l78(78, 'a');
    std::string l100 = std::string(78, 'b') + std::string(22, 'c');
    write_help("first\r\nsecond\n\r\n" + l78 + "\r\n" + l100 + "\nlone\rcr\nno end");
    open_and_compare_file({"first", "second", "", l78, std::string(78, 'b'), std::string(22, 'c'),
                           "lonecr", "no end"});
}

TEST_F(HelpWindow, LongHelpFileShowsThirtyRows) {
    std::string text;
    std::vector<std::string> rows;
    for (int i = 0; i < 200; i++) {
        std::string line = "line " + std::to_string(i) + " of the help text, rather long";
        text += line + "\r\n";
        if (i < 30) rows.push_back(line);
    }
    write_help(text);
    open_and_compare_file(rows);
}

TEST_F(HelpWindow, BinaryGarbageNeitherHangsNorCrashes) {
    std::string bytes;
    unsigned v = 12345;
    for (int i = 0; i < 200000; i++) {
        v = v * 1103515245u + 12345u;
        bytes += static_cast<char>(v >> 24);
    }
    bytes.replace(0, 6, std::string("\0\0\n\0x\n", 6));
    write_help(bytes);
    help();
    EXPECT_EQ(screen_pixels[50][480], GREEN);
    EXPECT_EQ(screen_pixels[370][639], GREEN);
}

// A line that never ends (carriage returns, which the reader drops, from a device or a
// file larger than any help file) ends the page: its rows after the last line feed are
// not read for ever.
TEST_F(HelpWindow, ALineThatNeverEndsEndsThePage) {
    write_help("first\n" + std::string(static_cast<size_t>(MAX_HELP_FILE_BYTES) + 10, '\r') +
               "\nnever shown\n");
    open_and_compare_file({"first"});
}

TEST_F(HelpWindow, NulBytesShowAsBlanks) {
    write_help(std::string("\0ab\0c\n", 6));
    open_and_compare_file({" ab c"});
}

// With the additions on, the command page says where the additions' page is, under the
// window; the additions' page and a closed window leave that place empty.
TEST_F(HelpWindow, CommandPageNamesTheAdditionsKeyWithAdditionsOn) {
    settings_for_tests().classic = 0;
    const auto drawn = [](int x, int y) { return screen_pixels[y][x] != 0; };
    const auto hint_at = [&drawn] {
        return find_text(drawn, "F11: additions", 375, 480, SCREEN_WIDTH - 1);
    };
    // Drawn outside the window, and clear of the label row's swept stretch.
    const auto outside_window = [] {
        int count = 0;
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                const bool window = x >= 480 && y >= 50 && y <= 370;
                if (!window && screen_pixels[y][x] != 0) {
                    EXPECT_TRUE(x > 500 && y >= 375 && y <= 385) << x << "," << y;
                    count++;
                }
            }
        return count;
    };
    help();
    EXPECT_GT(hint_at(), 500);
    EXPECT_GT(outside_window(), 0);
    HelpRow none[1] = {};
    additions_help(none, 0);
    EXPECT_EQ(outside_window(), 0);
    help();
    EXPECT_GT(hint_at(), 500);
    help();
    EXPECT_FALSE(help_shown());
    EXPECT_EQ(outside_window(), 0);
}

} // namespace
