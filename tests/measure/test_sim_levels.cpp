// Readings of the simulated instrument: the sample detector calibration reads true levels,
// and a zero-line calibration makes a through connection read flat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "hw/frequency.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "measure/gen_calibrate.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sim/simulator.h"
#include "tests/settings_for_tests.h"

namespace {

const PortBackend sim_backend = {sim_port_read, sim_port_write};

// Mean of n readings at f, in dB.
double mean_reading(double f, int n) {
    set_freq(DDS_freq(f));
    double sum = 0;
    for (int i = 0; i < n; i++)
        sum += read_level(f);
    return sum / n / 100.0;
}

// What the sin x/x correction removes from the model's level at f.
double rolloff_db(double f) {
    const double a = M_PI * DDS_freq(f) / hw_settings.fref;
    return 20 * std::log10(std::sin(a) / a);
}

class SimLevels : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::snprintf(settings_for_tests().det_cal_fname, sizeof settings.det_cal_fname,
                      "%s/examples/trolmdet.cal", TROLMER_SOURCE_DIR);
        settings_for_tests().frac_adc = 1;
        testing::internal::CaptureStdout();
        init_det_cal();
        testing::internal::GetCapturedStdout();
    }
    void SetUp() override {
        sim_set_defaults();
        sim_settings.dut = SimDut::through;
        sim_settings.access_ns = 0;
        sim_reset();
        hw_settings_for_tests().lpt_base = sim_settings.lpt_base;
        port_set_backend(&sim_backend);
        settings_for_tests().do_sinx = 1;
        settings_for_tests().do_gencorr = 0;
        settings_for_tests().ext_atten = 0;
    }
    void TearDown() override {
        settings_for_tests().do_sinx = 1;
        settings_for_tests().do_gencorr = 0;
    }
};

TEST_F(SimLevels, SampleCalibrationReadsTrueLevels) {
    const double ripple_10mhz = 0.5 * std::sin(2 * M_PI * 10000 / 7000);
    EXPECT_NEAR(mean_reading(10000, 400), -12 + ripple_10mhz, 0.03);

    const struct {
        double khz, atten_db;
    } cases[] = {{1000, 0}, {5500, 20}, {10000, 40}, {18000, 55}, {24000, 10}, {3000, -20}};
    for (const auto &c : cases) {
        sim_settings.atten_db = c.atten_db;
        sim_reset();
        set_freq(DDS_freq(c.khz));
        const double truth = sim_level_dbm() - rolloff_db(c.khz);
        EXPECT_NEAR(mean_reading(c.khz, 400), truth, 0.03) << c.khz << " kHz, " << truth;
    }
}

TEST_F(SimLevels, BelowTheFloorReadsTheFloor) {
    sim_settings.atten_db = 80;
    sim_reset();
    // The detector reads its floor; the generator's roll-off correction still applies. The
    // floor count drifts with frequency, so between two columns one of them may see a
    // reading a little above its floor row: within a tenth of a dB.
    EXPECT_NEAR(mean_reading(5000, 50), -75 - rolloff_db(5000), 0.1);
    EXPECT_NEAR(mean_reading(1000, 50), -75 - rolloff_db(1000), 0.03);
}

TEST_F(SimLevels, ZeroLineCalibrationReadsFlat) {
    sim_settings.noise_db = 0;
    sim_reset();
    gen_calibrate(-20);
    ASSERT_EQ(settings.do_gencorr, 1);
    // At the calibrated frequencies only the averaging's truncation is left; between them
    // the response may step by one ADC count (0.04 dB) without noise to dither it.
    const double step = (settings.gencorr_max_f - settings.gencorr_min_f) / 999;
    for (int i : {0, 1, 398, 500, 999})
        EXPECT_NEAR(mean_reading(settings.gencorr_min_f + i * step, 1), -20, 0.01) << "entry " << i;
    for (double f : {1234.0, 7000.0, 10000.0, 16543.0, 24990.0})
        EXPECT_NEAR(mean_reading(f, 1), -20, 0.05) << f << " kHz";
}

} // namespace
