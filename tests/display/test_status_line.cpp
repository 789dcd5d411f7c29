// The status line: what it says of the port, the instrument, a pause and the corrections
// in force, that it fits its band in every combination, and its passes per second.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "display/status_line.h"
#include "hw/adc.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sim/simulator.h"
#include "tests/settings_for_tests.h"

namespace {

std::string text() {
    char t[STATUS_BUF];
    status_text(t);
    return t;
}

bool says(const std::string &word) {
    return text().find(word) != std::string::npos;
}

std::vector<std::string> rows() {
    std::vector<std::string> r;
    const std::string t = text();
    size_t from = 0;
    for (size_t nl; (nl = t.find('\n', from)) != std::string::npos; from = nl + 1)
        r.push_back(t.substr(from, nl - from));
    r.push_back(t.substr(from));
    return r;
}

class StatusLine : public ::testing::Test {
  protected:
    void SetUp() override { neutral(); }
    // Nothing for the line to say but the driver, the roll-off correction and the rate.
    static void neutral() {
        reset_settings();
        port_close(); // the absent port: driver "none"
        port_found = true;
        hw_settings_for_tests().lpt_base = 0x378;
        status_set_paused(false);
        status_set_mask(MaskStatus::none, 0, 0);
        status_set_average(0, 1);
        status_set_band(false);
        status_reset_rate();
    }
    // The simulator, an attenuation, an offset, a multiplier and emphasis in a log sweep:
    // every word the line may hold but the pause and the missing instrument.
    static bool everything_on() {
        hw_settings_for_tests().port_driver[0] = '\0'; // the simulator
        if (port_open() != 0) return false;
        settings_for_tests().ext_atten = 10;
        settings_for_tests().fofs = -455;
        settings_for_tests().ext_mult = 4;
        settings_for_tests().logsweep = 1;
        settings_for_tests().do_emphasis = 1;
        settings_for_tests().emphasis_dB = 3;
        return true;
    }
    void TearDown() override {
        status_set_paused(false);
        status_set_mask(MaskStatus::none, 0, 0);
        status_set_band(false);
        port_close();
    }
};

TEST_F(StatusLine, SaysOnlyWhatIsNotNeutral) {
    EXPECT_EQ(text(), "none  SINX  -- passes/s");
    settings_for_tests().do_gencorr = 1;
    settings_for_tests().ext_atten = -10;
    settings_for_tests().fofs = -455;
    settings_for_tests().ext_mult = 4;
    settings_for_tests().logsweep = 1;
    settings_for_tests().do_emphasis = 1;
    settings_for_tests().emphasis_dB = 6;
    for (const char *part : {"GENCORR", "EMPH +6dB/oct", "ATT -10dB", "OFS -455kHz", "MULT x4"})
        EXPECT_TRUE(says(part)) << part << " in " << text();
    EXPECT_FALSE(says("SINX")) << text(); // the correction table replaces it
}

// The line names a correction exactly when the level reading applies it.
TEST_F(StatusLine, NamesOnlyTheCorrectionsInForce) {
    const struct {
        const char *name;
        int adc, log, use_if, gencorr;
        std::vector<const char *> named, not_named;
    } cases[] = {
        {"linear sweep: no emphasis", 0, 0, 0, 0, {"SINX", "ATT +3dB"}, {"EMPH"}},
        {"logarithmic sweep", 0, 1, 0, 0, {"SINX", "ATT +3dB", "EMPH +2.5dB/oct"}, {}},
        {"table", 0, 1, 0, 1, {"GENCORR", "ATT +3dB", "EMPH"}, {"SINX"}},
        {"IF detector: no roll-off", 0, 0, 1, 0, {"ATT +3dB"}, {"SINX", "GENCORR"}},
        {"ADC mode: none at all", 1, 1, 0, 1, {"OFS 10.7MHz"}, {"SINX", "GENCORR", "ATT", "EMPH"}},
    };
    for (const auto &c : cases) {
        settings_for_tests().ADC_mode = c.adc;
        settings_for_tests().logsweep = c.log;
        settings_for_tests().use_if = c.use_if;
        settings_for_tests().do_gencorr = c.gencorr;
        settings_for_tests().ext_atten = 3;
        settings_for_tests().do_emphasis = 1;
        settings_for_tests().emphasis_dB = 2.5;
        settings_for_tests().fofs = 10700;
        for (const char *word : c.named)
            EXPECT_TRUE(says(word)) << c.name << ": " << word << " in " << text();
        for (const char *word : c.not_named)
            EXPECT_FALSE(says(word)) << c.name << ": " << word << " in " << text();
    }
}

TEST_F(StatusLine, NoInstrumentAndPause) {
    port_found = false;
    hw_settings_for_tests().lpt_base = 0x278; // where the search leaves it
    EXPECT_EQ(text().rfind("NO INSTRUMENT", 0), 0u) << text();
    // A port of the setup file's own is not searched for: nothing can be said of it.
    hw_settings_for_tests().lpt_base = 0xE800;
    EXPECT_FALSE(says("NO INSTRUMENT"));
    status_set_paused(true);
    EXPECT_TRUE(says("PAUSED"));
    status_set_paused(false);
    EXPECT_FALSE(says("PAUSED"));
}

// Each word of the line with the one condition that shows it, on an otherwise neutral line,
// and the colour the line is drawn in: light red for a missing instrument or a failed mask.
void simulate(SimDut dut) {
    hw_settings_for_tests().port_driver[0] = '\0';
    EXPECT_EQ(port_open(), 0);
    sim_settings.dut = dut;
}

TEST_F(StatusLine, EachWordStandsForItsCondition) {
    constexpr int GREY = LIGHTGRAY, LIGHT_RED = 12;
    const struct {
        const char *name;
        void (*set)();
        const char *text;
        int colour;
    } cases[] = {
        {"neutral", [] {}, "none  SINX  -- passes/s", GREY},
        {"no instrument found",
         [] {
             port_found = false;
             hw_settings_for_tests().lpt_base = 0x278;
         },
         "NO INSTRUMENT  none  SINX  -- passes/s", LIGHT_RED},
        {"a port of the setup file's own",
         [] {
             port_found = false;
             hw_settings_for_tests().lpt_base = 0xE800;
         },
         "none  SINX  -- passes/s", GREY},
        {"mask waiting for a pass", [] { status_set_mask(MaskStatus::waiting, 0, 0); },
         "MASK  none  SINX  -- passes/s", GREY},
        {"mask covering no reading", [] { status_set_mask(MaskStatus::no_points, 0, 0); },
         "MASK: no point  none  SINX  -- passes/s", GREY},
        {"mask passed", [] { status_set_mask(MaskStatus::pass, 1.5, 10700); },
         "PASS +1.50dB at 10.7MHz  none  SINX\n-- passes/s", GREY}, // room for 9999.9
        {"mask failed", [] { status_set_mask(MaskStatus::fail, -2.25, 455); },
         "FAIL -2.25dB at 455kHz  none  SINX\n-- passes/s", LIGHT_RED},
        {"normalised", [] { settings_for_tests().normalize = 3; },
         "NORM M3  none  SINX  -- passes/s", GREY},
        {"paused", [] { status_set_paused(true); }, "none  PAUSED  SINX  -- passes/s", GREY},
        {"averaging", [] { status_set_average(3, 16); }, "AVG 3/16  none  SINX  -- passes/s", GREY},
        {"search band in force", [] { status_set_band(true); }, "BAND  none  SINX  -- passes/s",
         GREY},
        {"correction table", [] { settings_for_tests().do_gencorr = 1; },
         "none  GENCORR  -- passes/s", GREY},
        {"no roll-off correction", [] { settings_for_tests().do_sinx = 0; }, "none  -- passes/s",
         GREY},
        {"emphasis",
         [] {
             settings_for_tests().logsweep = 1;
             settings_for_tests().do_emphasis = 1;
             settings_for_tests().emphasis_dB = 6;
         },
         "none  SINX  EMPH +6dB/oct  -- passes/s", GREY},
        {"attenuator", [] { settings_for_tests().ext_atten = -10; },
         "none  SINX  ATT -10dB  -- passes/s", GREY},
        {"offset", [] { settings_for_tests().fofs = 10700; },
         "none  SINX  OFS 10.7MHz  -- passes/s", GREY},
        {"negative offset", [] { settings_for_tests().fofs = -455; },
         "none  SINX  OFS -455kHz  -- passes/s", GREY},
        {"multiplier below one", [] { settings_for_tests().ext_mult = 0.5; },
         "none  SINX  MULT x0.5  -- passes/s", GREY},
        {"multiplier above one", [] { settings_for_tests().ext_mult = 4; },
         "none  SINX  MULT x4  -- passes/s", GREY},
        // The simulator is named with the instrument it models.
        {"simulated through", [] { simulate(SimDut::through); }, "sim through  SINX  -- passes/s",
         GREY},
        {"simulated bandpass", [] { simulate(SimDut::bandpass); },
         "sim bandpass  SINX  -- passes/s", GREY},
        {"simulated notch", [] { simulate(SimDut::notch); }, "sim notch  SINX  -- passes/s", GREY},
        {"simulated lowpass", [] { simulate(SimDut::lowpass); }, "sim lowpass  SINX  -- passes/s",
         GREY},
        {"simulated highpass", [] { simulate(SimDut::highpass); },
         "sim highpass  SINX  -- passes/s", GREY},
    };
    for (const auto &c : cases) {
        neutral();
        c.set();
        EXPECT_EQ(text(), c.text) << c.name;
        std::memset(screen_pixels, 0, sizeof screen_pixels);
        draw_status_line(true);
        int drawn = 0, other = 0;
        for (const auto &row : screen_pixels)
            for (uint8_t px : row) {
                drawn += px != 0;
                other += px != 0 && px != c.colour;
            }
        EXPECT_GT(drawn, 0) << c.name;
        EXPECT_EQ(other, 0) << c.name;
    }
    sim_settings.dut = SimDut::bandpass;
}

// Everything at once, as a user met it: two rows of the band, the rate given up first.
TEST_F(StatusLine, CrowdedLineTakesTwoRowsAndDropsTheRateFirst) {
    status_set_mask(MaskStatus::pass, 11.39, 10651);
    ASSERT_TRUE(everything_on());
    EXPECT_EQ(text(), "PASS +11.39dB at 10.651MHz  sim bandpass  SINX\n"
                      "EMPH +3dB/oct  ATT +10dB  OFS -455kHz  MULT x4");
    // With room for its widest figure the rate comes back, whatever it reads now.
    settings_for_tests().fofs = 0;
    EXPECT_EQ(text(), "PASS +11.39dB at 10.651MHz  sim bandpass  SINX\n"
                      "EMPH +3dB/oct  ATT +10dB  MULT x4  -- passes/s");
}

// Every combination of the optional parts fits two rows of the graticule's width, and what
// is left out is always less important than everything shown.
TEST_F(StatusLine, FitsItsBandInEveryCombination) {
    // From the most to the least important, each with a word it is known by and the bit of
    // the combination that turns it on (ALWAYS: on in every one; SINX: on without the table).
    constexpr int ALWAYS = -1, SINX = -2;
    const struct {
        const char *word;
        int bit;
    } parts[] = {{"NO INSTRUMENT", 0}, {"FAIL", 1},         {"NORM", 11},   {"AVG", 10},
                 {"BAND", 9},          {"PAUSED", 2},       {"GENCORR", 3}, {"ATT", 4},
                 {"EMPH", 5},          {"OFS", 6},          {"MULT", 7},    {"SINX", SINX},
                 {"highpass", ALWAYS}, {"passes/s", ALWAYS}};
    constexpr int OPTIONS = 12;
    hw_settings_for_tests().port_driver[0] = '\0';
    ASSERT_EQ(port_open(), 0);
    sim_settings.dut = SimDut::highpass;
    for (int m = 0; m < 1 << OPTIONS; m++) {
        const auto on = [m](int bit) { return (m >> bit & 1) != 0; };
        port_found = !on(0);
        hw_settings_for_tests().lpt_base = 0x378;
        status_set_mask(on(1) ? MaskStatus::fail : MaskStatus::none, -12.34, 10650.987654);
        status_set_paused(on(2));
        status_set_band(on(9));
        settings_for_tests().do_gencorr = on(3) ? 1 : 0;
        settings_for_tests().ext_atten = on(4) ? -123.5 : 0;
        settings_for_tests().logsweep = 1;
        settings_for_tests().do_emphasis = 1;
        settings_for_tests().emphasis_dB = on(5) ? -6.25 : 0;
        settings_for_tests().fofs = on(6) ? -10700.123 : 0;
        settings_for_tests().ext_mult = on(7) ? 12 : 1;
        status_set_average(on(10) ? MAX_AVERAGE - 1 : 0, on(10) ? MAX_AVERAGE : 1);
        settings_for_tests().normalize = on(11) ? 8 : 0;
        status_reset_rate();
        if (on(8)) {
            status_pass_ended_at(100);
            status_pass_ended_at(101.5);
        }
        const std::vector<std::string> r = rows();
        ASSERT_LE(r.size(), 2u) << text();
        for (const std::string &row : r)
            ASSERT_LE(row.size(), 50u) << row;
        bool gone = false; // a part that is on was left out
        for (const auto &p : parts) {
            const bool part_on = p.bit == ALWAYS || (p.bit == SINX ? !on(3) : on(p.bit));
            const bool shown = says(p.word);
            if (!part_on) {
                EXPECT_FALSE(shown) << p.word << " in " << text();
                continue;
            }
            if (gone) {
                EXPECT_FALSE(shown)
                    << p.word << " kept, a more important part left out: " << text();
            }
            gone = gone || !shown;
        }
    }
    sim_settings.dut = SimDut::bandpass;
}

TEST_F(StatusLine, DrawsInItsBandOnly) {
    status_set_mask(MaskStatus::fail, -12.34, 10650.987654);
    ASSERT_TRUE(everything_on());
    std::memset(screen_pixels, 0, sizeof screen_pixels);
    draw_status_line(true);
    bool rows_drawn[2] = {};
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            if (screen_pixels[y][x] == 0) continue;
            ASSERT_TRUE(x >= 60 && x <= 460 && y >= 400 && y < 430) << x << "," << y;
            rows_drawn[y >= 420] = true;
        }
    EXPECT_TRUE(rows_drawn[0] && rows_drawn[1]);
}

TEST_F(StatusLine, RateCountsTheCompletePassesOfAtLeastASecond) {
    // Passes 47.6 ms apart: after the first, 21 more span 0.9996 s, not yet a second.
    double t = 100.0;
    for (int k = 0; k < 22; k++, t += 0.0476)
        status_pass_ended_at(t);
    EXPECT_EQ(status_pass_rate(), 0);
    EXPECT_TRUE(says("-- passes/s")) << text();
    status_pass_ended_at(t);
    EXPECT_NEAR(status_pass_rate(), 1 / 0.0476, 1e-9);
    EXPECT_TRUE(says("21.0 passes/s")) << text();
}

// A rate holds for the sweep call it was measured in, never across a pause or a command.
TEST_F(StatusLine, RateIsUnknownAfterAPauseOrANewSweepCall) {
    status_pass_ended_at(100);
    status_pass_ended_at(102);
    EXPECT_TRUE(says("0.5 passes/s")) << text();
    status_set_paused(true);
    EXPECT_TRUE(says("-- passes/s")) << text();
    status_set_paused(false);
    status_pass_ended_at(103);
    EXPECT_TRUE(says("-- passes/s")) << text(); // the first pass after it only opens the count
    status_pass_ended_at(104);
    EXPECT_TRUE(says("1.0 passes/s")) << text();
    status_reset_rate();
    EXPECT_TRUE(says("-- passes/s")) << text();
    EXPECT_EQ(status_pass_rate(), 0);
    // Passes of a minute each read as such, not as 0.0.
    status_pass_ended_at(200);
    status_pass_ended_at(260);
    EXPECT_TRUE(says("0.017 passes/s")) << text();
}

} // namespace
