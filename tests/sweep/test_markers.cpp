// Markers on the live trace: placing and moving them, peak tracking, frequencies kept over
// span changes, readouts, and keys that move them without ending the sweep's pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/command_table.h"
#include "app/startup.h"
#include "display/graticule.h"
#include "display/keyboard.h"
#include "measure/det_cal.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sim/simulator.h"
#include "sweep/lin_sweep.h"
#include "sweep/markers.h"
#include "tests/sweep/fake_instrument.h"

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
        center = 1000.0;
        span = 1.0;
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

TEST_F(Markers, KeepTheirFrequencyWhenTheSpanChanges) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 300);
    ASSERT_EQ(markers[0].point, 300);
    span = 2.0; // now 0.05 kHz a point from 990 kHz
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, 250);
    EXPECT_DOUBLE_EQ(markers[0].f, point_freq(300));

    center = 2000.0;
    sweep_passes(1);
    EXPECT_EQ(markers[0].point, OFF_SCREEN);
    EXPECT_EQ(level_line(0), "   off-screen");
    // Moved while off-screen, it comes in at the edge it left by.
    marker_move(1);
    EXPECT_EQ(markers[0].point, 0);
}

TEST_F(Markers, ReadoutsOfPointsWithoutAReading) {
    fbreak_hi = point_freq(350);
    fi::use_script("<passes:1>x");
    lin_sweep_begin(SWEEP_POINTS);
    marker_add_or_next();
    EXPECT_EQ(markers[0].point, 200);
    EXPECT_EQ(level_line(0), "   not read yet");
    EXPECT_TRUE(lin_sweep_pass(SWEEP_POINTS, 0.025));
    marker_move(200);
    EXPECT_EQ(level_line(0), "   out of band");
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

TEST_F(Markers, DeltaReadoutIsRelativeToMarkerOne) {
    sweep_passes(1);
    marker_at_column(CRT_LEFT + 150); // marker 1 on the peak
    marker_add_or_next();             // marker 2 at the centre, 50 points right of it
    toggle_delta_readout();
    EXPECT_EQ(freq_line(1), "2>d+     1.250 kHz");
    EXPECT_EQ(level_line(1), "  d     -100 mV");
    EXPECT_EQ(freq_line(0), "1     998.750 kHz"); // marker 1 itself reads absolute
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
    classic = 1;
    fi::use_script("<passes:0><Ins>");
    EXPECT_FALSE(lin_sweep_pass(SWEEP_POINTS, incr));
    EXPECT_EQ(getch(), 0);
    classic = 0;
}

} // namespace

namespace {

// Against the simulated 10.7 MHz bandpass of the sample setup: the peak marker reads the
// model's true peak, in frequency within one step of the sweep and in level within the
// calibration's hundredths of a dB.
TEST(MarkersOnTheSimulator, PeakReadsTheTrueResponse) {
    const std::string path = "/tmp/trolmer_markers_sim_" + std::to_string(getpid()) + ".set";
    std::ofstream(path) << "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\n"
                           "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                           "center=10700\nspan=2000\ndo_save_traces=0\n";
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path.c_str());
    ASSERT_EQ(read_setup_and_instrument(), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_det_cal(), 0);
    testing::internal::GetCapturedStdout();
    markers_clear();
    fi::use_script("<passes:2>x");
    sweep(SWEEP_POINTS);
    marker_to_extreme(true);
    const double step = 10 * span / (SWEEP_POINTS - 1);
    EXPECT_NEAR(markers[0].f, 10700, step);
    // Generator level, its ripple at the peak and the filter's loss.
    const double truth = sim_settings.gen_dbm +
                         sim_settings.ripple_db * std::sin(2 * M_PI * 10700 / 7000.0) -
                         sim_settings.loss_db;
    EXPECT_NEAR(trace_r[markers[0].point], truth, 0.05);
    char f[READOUT_LINE], l[READOUT_LINE];
    marker_readout(0, f, l);
    EXPECT_STREQ(f, "1>  10.700000 MHz");
    markers_clear();
    port_close();
    std::remove(path.c_str());
}

} // namespace
