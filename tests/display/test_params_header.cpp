// The frequency text and the parameter header, compared with the expected texts drawn at
// their positions on a cleared surface.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/graphics.h"
#include "display/params_header.h"
#include "setup/settings.h"
#include "tests/settings_for_tests.h"
#include "tests/test_names.h"

namespace {

// Checks freq_s, which takes kHz, by exact string, and show_params by comparing whole screens byte
// for byte. For the header, apply copies a case into the global settings, show_params draws, and
// snapshot copies the pixels out. Only then may expected_header run, because it clears and redraws
// the same global screen. Nothing here restores the settings, so each header test applies a full
// set before it draws.
struct FreqCase {
    double f;
    const char *text;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it a case would be shown as raw bytes.
void PrintTo(const FreqCase &c, std::ostream *os) {
    *os << c.f;
}

class FreqS : public ::testing::TestWithParam<FreqCase> {};

TEST_P(FreqS, FormatsWithUnit) {
    EXPECT_STREQ(freq_s(GetParam().f), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FreqS,
    ::testing::Values(FreqCase{0.5, "     500.0  Hz"}, FreqCase{10.7, "    10.700 kHz"},
                      FreqCase{10700, " 10.700000 MHz"}, FreqCase{999.9999, "  1000.000 kHz"},
                      FreqCase{0, "       0.0  Hz"}, FreqCase{-3, "   -3000.0  Hz"},
                      FreqCase{1, "     1.000 kHz"}, FreqCase{1000, "  1.000000 MHz"},
                      FreqCase{0.9999, "     999.9  Hz"}),
    [](const auto &info) { return case_name(info.index, num(info.param.f)); });

// 1e30 kHz is 1e27 MHz: 28 digits, a point, six decimals and the unit make 39 characters, of which
// the first 29 must survive. The negative value takes the Hz branch, as anything below 1 does.
TEST(FreqSHuge, CutsTextThatDoesNotFitTheBuffer) {
    for (double f : {1e30, -1e30}) {
        char full[400];
        if (f > 0)
            snprintf(full, sizeof full, "%10.6lf MHz", f / 1000);
        else
            snprintf(full, sizeof full, "%10.1lf  Hz", f * 1000);
        const std::string got = freq_s(f);
        EXPECT_EQ(got.size(), 29u);
        EXPECT_EQ(got, std::string(full, 29));
    }
}

// EXPECT_EQ on two char pointers compares addresses, not texts. A caller that needs two
// frequencies at once must copy or print the first before asking for the second.
TEST(FreqSBuffer, EachCallOverwritesTheLast) {
    char *first = freq_s(1);
    char *second = freq_s(2);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "     2.000 kHz");
}

using Surface = std::vector<uint8_t>;

// The viewport goes back to the full screen so that later text positions count from the screen's
// corner, whatever was drawn before.
void reset_surface() {
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    std::memset(screen_pixels, BLACK, sizeof screen_pixels);
}

Surface snapshot() {
    return Surface(&screen_pixels[0][0], &screen_pixels[0][0] + sizeof screen_pixels);
}

// The tables fill this by position, and the doubles come first, so swapping two members of one
// type still compiles but silently changes every case. The texts are borrowed pointers.
struct Settings {
    double center, span, decades, refline, dBperdiv, mVperdiv, mVoffset;
    int logsweep, linear, ADC_mode;
    const char *ref_label, *title;
};

void apply(const Settings &s) {
    settings_for_tests().center = s.center;
    settings_for_tests().span = s.span;
    settings_for_tests().decades = s.decades;
    settings_for_tests().refline = s.refline;
    settings_for_tests().dBperdiv = s.dBperdiv;
    settings_for_tests().mVperdiv = s.mVperdiv;
    settings_for_tests().mVoffset = s.mVoffset;
    settings_for_tests().logsweep = s.logsweep;
    settings_for_tests().linear = s.linear;
    settings_for_tests().ADC_mode = s.ADC_mode;
    // The bound cuts a text longer than its field, such as the title of 80 letters below, and "%s"
    // keeps a percent sign in a text from being read as a format.
    snprintf(settings_for_tests().ref_label, sizeof settings.ref_label, "%s", s.ref_label);
    snprintf(settings_for_tests().title, sizeof settings.title, "%s", s.title);
}

struct HeaderCase {
    const char *name;
    Settings settings;
    const char *param_line;
    const char *ref_text;
    int scale_x; // -1: no scale text
    const char *scale_text;
};

void PrintTo(const HeaderCase &c, std::ostream *os) {
    *os << c.name;
}

// The header as the expected texts drawn on a cleared screen.
Surface expected_header(const HeaderCase &c) {
    reset_surface();
    setcolor(LIGHTGRAY);
    outtextxy(308, 37, "ZIRVO Trolmer v3.22");
    outtextxy(4, 18, c.settings.title);
    setcolor(CYAN);
    outtextxy(60, 390, c.param_line);
    outtextxy(4, 37, c.ref_text);
    if (c.scale_x >= 0) outtextxy(c.scale_x, 37, c.scale_text);
    return snapshot();
}

class ShowParams : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ShowParams, DrawsTheHeaderTexts) {
    const HeaderCase &c = GetParam();
    apply(c.settings);
    reset_surface();
    // A colour show_params does not use at the end, so finding LIGHTGRAY afterwards proves that it
    // was set there and not left over.
    setcolor(GREEN);
    show_params();
    EXPECT_EQ(getcolor(), LIGHTGRAY);
    const Surface got = snapshot();
    EXPECT_TRUE(got == expected_header(c));
    putpixel(0, 0, GREEN); // the viewport is the whole screen again
    EXPECT_EQ(screen_pixels[0][0], GREEN);
}

// A header drawn over a different one leaves nothing of the old texts, however long.
TEST_P(ShowParams, RedrawOverAnotherHeaderLeavesNoRemains) {
    const HeaderCase &c = GetParam();
    // The temporary string lives until the end of this statement, and apply has copied the title
    // by then. This first header is in ADC mode, the next is a log sweep; the screen is not
    // cleared between the draws.
    apply(Settings{123456, 0.5, 5, -123.4, 0.5, 1000, -2500, 0, 0, 1, "dBuV/m",
                   std::string(80, 'T').c_str()});
    reset_surface();
    show_params();
    apply(Settings{123456, 0.5, 5, -123.4, 0.5, 1000, -2500, 1, 0, 0, "123456789",
                   std::string(80, 'T').c_str()});
    show_params();
    // A huge centre makes the centre/span line longer than the graticule is wide.
    apply(Settings{1e9, 50, 5, -123.4, 0.5, 1000, -2500, 0, 0, 0, "dBm", "T"});
    show_params();
    apply(c.settings);
    show_params();
    const Surface got = snapshot();
    EXPECT_TRUE(got == expected_header(c));
}

// Texts that run past the screen's right edge (huge values) clear their own rows only.
TEST(ShowParamsHuge, LeavesTheRestOfTheScreenAlone) {
    apply(Settings{1e30, 1e30, 2, 0, 1e70, 100, 0, 0, 0, 0, "dBm", "T"});
    reset_surface();
    // Row 200 lies between the header texts, which start at y = 18, 37 and 390, so a clear that
    // reaches too far would wipe some of the green.
    std::memset(screen_pixels[200], GREEN, sizeof screen_pixels[200]);
    show_params();
    for (int x = 0; x < SCREEN_WIDTH; x++)
        ASSERT_EQ(screen_pixels[200][x], GREEN) << x;
}

// Each case runs through both ShowParams tests. The scale text starts 16 pixels after the
// reference text, which begins at x = 4 with 8 pixels a character: 12 characters give 4 + 96 + 16
// = 116. In ADC mode the reference text already holds the scale.
INSTANTIATE_TEST_SUITE_P(
    Modes, ShowParams,
    ::testing::Values(HeaderCase{"LinearSweepDb",
                                 {10700, 100, 2, 0, 10, 100, 0, 0, 0, 0, "dBm", "My filter"},
                                 "CENTER:  10.700000 MHz     SPAN:   100.000 kHz/div",
                                 "REF:  0.0dBm",
                                 4 + 12 * 8 + 16,
                                 "10.0dB/div"},
                      HeaderCase{"LinearScale",
                                 {455, 0.5, 2, -10.5, 10, 100, 0, 0, 1, 0, "dBuV", ""},
                                 "CENTER:    455.000 kHz     SPAN:     500.0  Hz/div",
                                 "REF:-10.5dBuV",
                                 4 + 13 * 8 + 16,
                                 "  linear  "},
                      HeaderCase{"LogSweep",
                                 {100, 100, 2, 0, 5, 100, 0, 1, 0, 0, "dBm", "Log"},
                                 "CENTER:    100.000 kHz       LogSPAN: 2.00 decades",
                                 "REF:  0.0dBm",
                                 4 + 12 * 8 + 16,
                                 " 5.0dB/div"},
                      HeaderCase{"AdcMode",
                                 {10700, 100, 2, 0, 10, 100, 50, 0, 0, 1, "dBm", "ADC"},
                                 "CENTER:  10.700000 MHz     SPAN:   100.000 kHz/div",
                                 "REF: 0.350V    100 mV/div",
                                 -1,
                                 ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
