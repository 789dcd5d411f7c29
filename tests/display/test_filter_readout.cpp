// The filter analysis's readout: its lines for the figures, and that it shows them in its
// box and only while the analysis is on in dB.
#include "display/filter_readout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/graphics.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "tests/screen_text.h"
#include "tests/settings_for_tests.h"

namespace {

constexpr double NaN = NOT_MEASURED_FIGURE;
constexpr int LEFT = 464, TOP = 400, PITCH = 10;

std::vector<std::string> lines_of(const FilterFigures &fig) {
    char lines[FILTER_LINES][FILTER_LINE_BUF];
    format_filter_readout(lines, fig);
    return {lines, lines + FILTER_LINES};
}

const FilterFigures BANDPASS{.mode = FILTER_PEAK,
                             .found = true,
                             .center = 10700.12,
                             .bw_3db = 214.0,
                             .bw_6db = 370.5,
                             .deep_db = 60,
                             .bw_deep = 21400,
                             .shape_factor = 57.76,
                             .q = 50.0,
                             .insertion_loss = 1.5,
                             .ripple = 0.25};

TEST(FilterReadout, LinesOfTheFigures) {
    EXPECT_EQ(lines_of(BANDPASS), (std::vector<std::string>{
                                      "Fc     10.700120 MHz",
                                      "BW3      214.000 kHz",
                                      "BW6      370.500 kHz",
                                      "BW60   21.400000 MHz",
                                      "SF60/6     57.76",
                                      "Q           50.0",
                                      "IL          1.50 dB",
                                      "Ripple      0.25 dB",
                                  }));
    // 60 dB not reached: the width and the shape factor name the depth measured.
    FilterFigures shallow = BANDPASS;
    shallow.deep_db = 40;
    shallow.ripple = NaN;
    const auto s = lines_of(shallow);
    EXPECT_EQ(s[3], "BW40   21.400000 MHz");
    EXPECT_EQ(s[4], "SF40/6     57.76");
    EXPECT_EQ(s[7], "Ripple        --");
    // Wider than the box: cut, and marked so.
    FilterFigures huge = BANDPASS;
    huge.bw_deep = 1e9;
    huge.q = 1e15;
    EXPECT_EQ(lines_of(huge)[3], "BW60  1000000.000000 >");
    EXPECT_EQ(lines_of(huge)[5], "Q     100000000000000>");
    // A notch before its first pass: the labels alone.
    const auto n = lines_of(FilterFigures{.mode = FILTER_NOTCH});
    EXPECT_EQ(n[0], "Notch         --");
    EXPECT_EQ(n[3], "BW60          --");
    EXPECT_EQ(n[6], "IL            --");
}

bool box_drawn() {
    for (int y = TOP - 1; y < SCREEN_HEIGHT; y++)
        for (int x = LEFT - 2; x < SCREEN_WIDTH; x++)
            if (getpixel(x, y) != BLACK) return true;
    return false;
}

std::string shown_line(int k) {
    const auto drawn = [](int x, int y) { return getpixel(x, y) != BLACK; };
    return trimmed(text_at(drawn, LEFT, TOP + k * PITCH, 22));
}

// Shown in its box while on in dB; the box is cleared when the analysis is turned off or
// the display is in ADC mode, and figures of the other mode are not shown as the new one's.
TEST(FilterReadout, ShownOnlyWhileOn) {
    reset_settings();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    clearviewport();
    settings_for_tests().filter_analysis = FILTER_PEAK;
    filter_readout_take(BANDPASS);
    EXPECT_EQ(shown_line(0), "Fc     10.700120 MHz");
    EXPECT_EQ(shown_line(7), "Ripple      0.25 dB");
    settings_for_tests().filter_analysis = FILTER_NOTCH;
    draw_filter_readout(false);
    EXPECT_EQ(shown_line(0), "Notch         --");
    EXPECT_EQ(shown_line(1), "BW3           --");
    settings_for_tests().ADC_mode = 1;
    draw_filter_readout(false);
    EXPECT_FALSE(box_drawn());
    settings_for_tests().ADC_mode = 0;
    draw_filter_readout(false);
    EXPECT_TRUE(box_drawn());
    settings_for_tests().filter_analysis = FILTER_OFF;
    draw_filter_readout(false);
    EXPECT_FALSE(box_drawn());
    reset_settings();
}

} // namespace
