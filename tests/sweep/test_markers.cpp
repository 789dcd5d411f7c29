// Markers on the live trace: placing and moving them, peak tracking, frequencies kept over
// span changes, readouts, the search band between markers 1 and 2, and keys that move them
// without ending the sweep's pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/command_table.h"
#include "app/pass_observers.h"
#include "app/startup.h"
#include "display/graticule.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "display/text_output.h"
#include "measure/det_cal.h"
#include "setup/messages.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/markers.h"
#include "sweep/pass_hold.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"
#include "tests/sweep/fake_instrument.h"
#include "tests/temp_dir.h"

namespace fi = fake_instrument;

namespace {

// Point p of the test sweep: centre 1000 kHz, 1 kHz per division.
double point_freq(int p) {
    return 995.0 + p * 0.025;
}

int point_of(double f) {
    return static_cast<int>(std::lround((f - 995.0) / 0.025));
}

int peak_point = 150;

class Markers : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_settings();
        fi::install();
        settings_for_tests().center = 1000.0;
        settings_for_tests().span = 1.0;
        peak_point = 150;
        // A single peak: 2000 mV at peak_point, falling by 2 mV a point on either side.
        fi::count_of = [](double f, int) { return 2000 - 2 * std::abs(point_of(f) - peak_point); };
        markers_clear();
        view_key_handler = take_view_keys;
    }
    void TearDown() override {
        markers_clear();
        view_key_handler = nullptr;
    }

    // One sweep call of complete passes; the script's last key then waits.
    void sweep_passes(int passes) {
        fi::use_script("<passes:" + std::to_string(passes) + ">x");
        sweep(SWEEP_POINTS);
    }

    std::string level_line(int m) {
        char f[READOUT_LINE], l[READOUT_LINE];
        marker_readout(m, f, l);
        return l;
    }
    std::string freq_line(int m) {
        char f[READOUT_LINE], l[READOUT_LINE];
        marker_readout(m, f, l);
        return f;
    }
};

TEST_F(Markers, HomeFindsThePeakAndTracksItEveryCompletePass) {
    sweep_passes(1);
    marker_to_extreme(true);
    ASSERT_EQ(active_marker, 0);
    EXPECT_EQ(markers[0].point, 150);
    EXPECT_DOUBLE_EQ(markers[0].f, point_freq(150));
    EXPECT_EQ(level_line(0), "        2000 mV pk"); // ADC mode reads millivolts

    peak_point = 260;
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, 260);

    // Moved by hand it stays where it was put.
    marker_move(-5);
    EXPECT_FALSE(markers[0].tracks_peak);
    peak_point = 100;
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, 255);
    EXPECT_EQ(level_line(0), "        1690 mV");

    marker_to_extreme(false);
    EXPECT_EQ(markers[0].point, 400); // the lowest reading, farthest from the peak
    EXPECT_FALSE(markers[0].tracks_peak);
}

// Equal readings: Home and End take the later point, as the analysis panel does.
TEST_F(Markers, HomeAndEndTakeTheLaterOfEqualReadings) {
    fi::count_of = [](double f, int) {
        const int p = point_of(f);
        return p == 120 || p == 280 ? 3000 : (p == 60 || p == 330 ? 500 : 1000);
    };
    sweep_passes(1);
    marker_to_extreme(true);
    EXPECT_EQ(markers[0].point, 280);
    // Tracking the peak, it stays there pass after pass.
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, 280);
    marker_to_extreme(false);
    EXPECT_EQ(markers[0].point, 330);
}

TEST_F(Markers, KeepTheirFrequencyWhenTheSpanChanges) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 300);
    ASSERT_EQ(markers[0].point, 300);
    settings_for_tests().span = 2.0; // now 0.05 kHz a point from 990 kHz
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, 250);
    EXPECT_DOUBLE_EQ(markers[0].f, point_freq(300));

    settings_for_tests().center = 2000.0;
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, OFF_SCREEN);
    EXPECT_EQ(level_line(0), "   off-screen");
    // Moved while off-screen, it comes in at the edge it left by.
    marker_move(1);
    EXPECT_EQ(markers[0].point, 0);
}

TEST_F(Markers, ReadoutsOfPointsWithoutAReading) {
    settings_for_tests().fbreak_lo = point_freq(10) - 0.01; // points 0 to 9 lie below the band
    settings_for_tests().fbreak_hi = point_freq(350);
    fi::use_script("<passes:1>x");
    lin_sweep_begin(SWEEP_POINTS);
    marker_add_or_next();
    marker_add_or_next();
    marker_move(-200);
    EXPECT_EQ(markers[0].point, 200);
    EXPECT_EQ(markers[1].point, 0);
    EXPECT_EQ(level_line(0), "   not read yet");
    EXPECT_EQ(level_line(1), "   out of band"); // never read, before the pass or after it
    EXPECT_TRUE(lin_sweep_pass(SWEEP_POINTS, 0.025));
    EXPECT_EQ(level_line(1), "   out of band");
    marker_move(5);
    EXPECT_EQ(level_line(1), "   out of band");
    marker_move(200);
    EXPECT_EQ(level_line(1), "        1890 mV");
    marker_move(200);
    EXPECT_EQ(level_line(1), "   out of band");
}

// After a centre change of part of a step a marker reads the point nearest its frequency:
// the readout gives that point's frequency with its level, and the marker keeps its own.
TEST_F(Markers, ReadoutGivesTheFrequencyOfThePointRead) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 300);
    EXPECT_EQ(freq_line(0), "1>   1.002500 MHz");
    settings_for_tests().center = 1000.01;
    sweep_passes(1);
    ASSERT_EQ(markers[0].point, 300);
    EXPECT_EQ(freq_line(0), "1>   1.002510 MHz");
    EXPECT_DOUBLE_EQ(markers[0].f, point_freq(300));
    marker_add_or_next(); // at the centre point, 1000.010 kHz
    toggle_delta_readout();
    EXPECT_EQ(freq_line(1), "2>d-     2.500 kHz");
    settings_for_tests().center = 1000.0;
    sweep_passes(1);
    EXPECT_EQ(freq_line(0), "1    1.002500 MHz");
}

TEST_F(Markers, InsAddsUpToFourThenCyclesAndDelRemoves) {
    sweep_passes(1);
    for (int k = 0; k < 4; k++)
        marker_add_or_next();
    EXPECT_EQ(active_marker, 3);
    marker_add_or_next();
    EXPECT_EQ(active_marker, 0);
    for (const Marker &m : markers)
        EXPECT_TRUE(m.on);
    marker_remove();
    EXPECT_FALSE(markers[0].on);
    EXPECT_EQ(active_marker, 3);
    for (int k = 0; k < 3; k++)
        marker_remove();
    EXPECT_EQ(active_marker, -1);
    marker_remove(); // nothing left: nothing happens
    EXPECT_EQ(active_marker, -1);
}

// The colours of the markers' numbers, on the screen in the columns a symbol at point p
// covers: for each row, the set of marker colours seen there.
std::vector<int> marker_colours_by_row(int p) {
    std::vector<int> rows(CRT_BOTTOM + 1, 0);
    for (int y = CRT_TOP + 1; y < CRT_BOTTOM; y++)
        for (int x = CRT_LEFT + p - 3; x <= CRT_LEFT + p + 4; x++)
            for (int m = 0; m < 2; m++)
                if (screen_pixels[y][x] == (m == 0 ? 12 : 13)) rows[y] |= 1 << m;
    return rows;
}

// Markers on one point keep their numbers apart; the one left closes up.
TEST_F(Markers, NumbersOnOnePointStandApart) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 300);
    const std::vector<int> alone = marker_colours_by_row(300);
    marker_add_or_next();
    marker_move(100);
    ASSERT_EQ(markers[1].point, 300);
    const std::vector<int> both = marker_colours_by_row(300);
    bool first = false, second = false;
    for (int y = CRT_TOP + 1; y < CRT_BOTTOM; y++) {
        EXPECT_NE(both[y], 3) << "both numbers on row " << y;
        first = first || both[y] == 1;
        second = second || both[y] == 2;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    marker_remove();
    EXPECT_EQ(marker_colours_by_row(300), alone);
    // Placed on marker 1's point, marker 2 stands behind it as well.
    marker_add_or_next();
    marker_at_column(CRT_LEFT + 300);
    EXPECT_EQ(marker_colours_by_row(300), both);
}

// Whether anything is drawn right of the graticule, where the readouts stand, in colour.
bool readout_area_has(int colour) {
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++)
        for (int x = CRT_RIGHT + 1; x < SCREEN_WIDTH; x++)
            if (screen_pixels[y][x] == colour) return true;
    return false;
}

// "delta to 1" stands only while marker 1 is on to be the reference.
TEST_F(Markers, DeltaLineGoesWithMarkerOne) {
    sweep_passes(1);
    toggle_delta_readout();
    EXPECT_FALSE(readout_area_has(LIGHTGRAY));
    marker_add_or_next();
    marker_add_or_next();
    EXPECT_TRUE(readout_area_has(LIGHTGRAY));
    active_marker = 0;
    marker_remove();
    EXPECT_FALSE(readout_area_has(LIGHTGRAY));
    EXPECT_TRUE(readout_area_has(13)); // marker 2's readout
    marker_remove();
    EXPECT_FALSE(readout_area_has(LIGHTGRAY));
    EXPECT_FALSE(readout_area_has(13));
    EXPECT_TRUE(delta_readout); // the mode stays for the next markers
}

TEST_F(Markers, DeltaReadoutIsRelativeToMarkerOne) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 150); // marker 1 on the peak
    marker_add_or_next();             // marker 2 at the centre, 50 points right of it
    toggle_delta_readout();
    EXPECT_EQ(freq_line(1), "2>d+     1.250 kHz");
    EXPECT_EQ(level_line(1), "  d     -100 mV");
    EXPECT_EQ(freq_line(0), "1     998.750 kHz"); // marker 1 itself reads absolute
}

// The search band's key, as pressed; the message line's text while it acts.
std::string band_key_message() {
    static std::string shown;
    shown.clear();
    set_message_line([](const char *text, int) { shown += text; }, MSG_ROW_CHARS);
    EXPECT_TRUE(run_view_key(true, SCAN_ALT_LETTER['b' - 'a'])); // a view key
    set_message_line(nullptr, 0);
    return shown;
}

// Home, End and the tracking search from marker 1's point to marker 2's; markers 1 and 2
// stay where they are, and the band ends with either of them.
TEST_F(Markers, BandSearchKeepsHomeEndAndTrackingBetweenMarkersOneAndTwo) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 300); // marker 1 right of marker 2: the order does not matter
    marker_add_or_next();             // marker 2 at the centre, 200
    marker_add_or_next();             // marker 3, active
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 150); // the band is off: the peak

    EXPECT_EQ(band_key_message(), "");
    EXPECT_EQ(settings.band_search, 1);
    EXPECT_TRUE(search_band_in_force());
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 200); // the band's end nearest the peak, included
    EXPECT_TRUE(markers[2].tracks_peak);
    marker_to_extreme(false);
    EXPECT_EQ(markers[2].point, 300);
    EXPECT_EQ(markers[0].point, 300);
    EXPECT_EQ(markers[1].point, 200);

    marker_to_extreme(true);
    peak_point = 260;
    sweep_passes(1);
    EXPECT_EQ(markers[2].point, 260); // tracked inside the band
    peak_point = 380;
    sweep_passes(1);
    EXPECT_EQ(markers[2].point, 300); // and kept in it when the peak leaves

    // The band follows marker 1 as it moves.
    active_marker = 0;
    marker_move(-40); // marker 1 to 260: the band is 200 ... 260
    active_marker = 2;
    marker_to_extreme(false);
    EXPECT_EQ(markers[2].point, 200);

    // Marker 2 removed: the band ends, the setting stays for the next pair.
    active_marker = 1;
    marker_remove();
    EXPECT_FALSE(search_band_in_force());
    EXPECT_EQ(settings.band_search, 1);
    active_marker = 2;
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 380);
    marker_add_or_next(); // marker 2 again, at the centre
    EXPECT_TRUE(search_band_in_force());
    active_marker = 2;
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 260);

    EXPECT_EQ(band_key_message(), "");
    EXPECT_EQ(settings.band_search, 0);
    EXPECT_FALSE(search_band_in_force());
}

// A band of one point, one bounded by a marker off the screen, and one without a reading.
TEST_F(Markers, BandSearchAtItsLimits) {
    settings_for_tests().fbreak_lo = point_freq(10) - 0.01; // points 0 to 9 lie below the band
    settings_for_tests().band_search = 1;
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 120);
    marker_add_or_next();
    marker_at_column(CRT_LEFT + 120); // marker 2 on marker 1's point
    marker_add_or_next();
    ASSERT_EQ(active_marker, 2);
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 120);
    marker_to_extreme(false);
    EXPECT_EQ(markers[2].point, 120);

    // Marker 2 off the screen to the right: the band reaches the last point.
    marker_at_frequency(1, point_freq(450));
    ASSERT_EQ(markers[1].point, OFF_SCREEN);
    active_marker = 2;
    marker_to_extreme(false);
    EXPECT_EQ(markers[2].point, 400);
    // Both off the screen on one side: no point lies in the band, marker 3 stays.
    marker_at_frequency(0, point_freq(500));
    active_marker = 2;
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 400);

    // Points 0 to 9 hold no reading: a band within them leaves marker 3 where it was.
    marker_at_frequency(0, point_freq(2));
    marker_at_frequency(1, point_freq(8));
    active_marker = 2;
    marker_to_extreme(true);
    EXPECT_EQ(markers[2].point, 400);
}

// The number of rows in point p's column drawn in the band's colour.
int band_rows(int p) {
    int rows = 0;
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++)
        rows += screen_pixels[y][CRT_LEFT + p] == 9;
    return rows;
}

// The band's edges: a dotted line at marker 1 and at marker 2, under the trace, moving with
// them and gone with the band, drawn at once by the keys.
TEST_F(Markers, BandEdgesAreDrawnUnderTheTraceAtMarkersOneAndTwo) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 100);
    marker_add_or_next();
    toggle_search_band();
    EXPECT_GT(band_rows(100), 200);
    EXPECT_GT(band_rows(200), 200);
    EXPECT_EQ(band_rows(150), 0);
    sweep_passes(1);
    EXPECT_GT(band_rows(100), 200);
    // The trace crosses the line: the trace stays on top.
    const int y = l2y(static_cast<int>(std::lround(sweep_pass().trace_r[100] * HUNDREDTHS)));
    EXPECT_EQ(screen_pixels[y][CRT_LEFT + 100], YELLOW);

    marker_move(20); // marker 2 to 220
    EXPECT_EQ(band_rows(200), 0);
    EXPECT_GT(band_rows(220), 200);
    marker_remove();
    EXPECT_EQ(band_rows(100), 0);
    EXPECT_EQ(band_rows(220), 0);
}

// The hold trace's pixels in the columns of points from to to.
int hold_pixels(int from, int to) {
    int n = 0;
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y++)
        for (int p = from; p <= to; p++)
            n += screen_pixels[y][CRT_LEFT + p] == LIGHTGREEN;
    return n;
}

// The columns a marker or a band edge takes away and gives back between passes (a pause)
// show the hold trace again, as they show the live trace.
TEST_F(Markers, RebuiltColumnsKeepTheHoldTrace) {
    settings_for_tests().hold_mode = HOLD_MAX;
    sweep_passes(2);
    const int held = hold_pixels(90, 130);
    ASSERT_GT(held, 0);
    marker_at_column(CRT_LEFT + 100);
    marker_add_or_next();
    marker_at_column(CRT_LEFT + 120);
    toggle_search_band();
    marker_move(1);
    EXPECT_EQ(hold_pixels(90, 130), held);
}

// Without markers 1 and 2 the key turns the band search on and says what it waits for; with
// classic=1 the band is never in force and the key does nothing.
TEST_F(Markers, BandKeyWithoutTheTwoMarkersAndInClassic) {
    sweep_passes(1);
    marker_add_or_next();
    EXPECT_EQ(band_key_message(), "Band search on: place markers 1 and 2 (Ins)");
    EXPECT_EQ(settings.band_search, 1);
    EXPECT_FALSE(search_band_in_force());
    marker_add_or_next();
    EXPECT_TRUE(search_band_in_force());
    EXPECT_GT(band_rows(200), 200);

    settings_for_tests().classic = 1;
    EXPECT_FALSE(search_band_in_force());
    EXPECT_EQ(find_command(true, SCAN_ALT_LETTER['b' - 'a']), nullptr);
    settings_for_tests().classic = 0;
}

// A marker key arriving mid-pass is taken on the way: the pass runs to its end. A command
// key ends it and stays waiting for the main loop.
TEST_F(Markers, ViewKeysLeaveThePassRunning) {
    fi::use_script("<passes:0><Ins><PgDn><passes:5>x");
    const double incr = lin_sweep_begin(SWEEP_POINTS);
    EXPECT_TRUE(lin_sweep_pass(SWEEP_POINTS, incr));
    EXPECT_EQ(markers[0].point, 201);

    fi::use_script("<passes:0>f");
    EXPECT_FALSE(lin_sweep_pass(SWEEP_POINTS, incr));
    EXPECT_EQ(getch(), 'f');

    // With the classic key set a marker key is a key like any other: it ends the pass.
    settings_for_tests().classic = 1;
    fi::use_script("<passes:0><Ins>");
    EXPECT_FALSE(lin_sweep_pass(SWEEP_POINTS, incr));
    EXPECT_EQ(getch(), 0);
    settings_for_tests().classic = 0;
}

} // namespace

namespace {

// Against the simulated 10.7 MHz bandpass of the sample setup: the peak marker reads the
// model's true peak, in frequency within one step of the sweep and in level within the
// calibration's hundredths of a dB.
TEST(MarkersOnTheSimulator, PeakReadsTheTrueResponse) {
    const TempDir tmp("trolmer_markers_sim_");
    const std::string path = (tmp / "t.set").string();
    std::ofstream(path) << "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\n"
                           "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                           "center=10700\nspan=2000\ndo_save_traces=0\n";
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path.c_str());
    ASSERT_EQ(read_setup_and_instrument(), 0);
    install_pass_observers();
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_det_cal(), 0);
    testing::internal::GetCapturedStdout();
    markers_clear();
    fi::use_script("<passes:2>x");
    sweep(SWEEP_POINTS);
    marker_to_extreme(true);
    const double step = 10 * settings.span / (SWEEP_POINTS - 1);
    EXPECT_NEAR(markers[0].f, 10700, step);
    // Generator level, its ripple at the peak and the filter's loss.
    const double truth = sim_settings.gen_dbm +
                         sim_settings.ripple_db * std::sin(2 * M_PI * 10700 / 7000.0) -
                         sim_settings.loss_db;
    EXPECT_NEAR(sweep_pass().trace_r[markers[0].point], truth, 0.05);
    char f[READOUT_LINE], l[READOUT_LINE];
    marker_readout(0, f, l);
    EXPECT_STREQ(f, "1>  10.700000 MHz");
    markers_clear();
    port_close();
}

} // namespace
