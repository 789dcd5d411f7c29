// The filter analysis of whole runs against the simulator: the figures the CSV file gives
// of the simulated bandpass and notch set against those of the model's own response, found
// by fine sampling and bisection; Alt-f stepping the modes; nothing of it with classic=1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "setup/settings.h"
#include "sim/sim_model.h"
#include "sim/simulator.h"
#include "tests/e2e/program_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

// The sample's device and generator, swept over 500 kHz around the filter.
constexpr double F0 = 10700, Q = 50, LOSS_DB = 1.5, GEN_DBM = -12;
constexpr double RIPPLE_DB = 0.5, RIPPLE_KHZ = 7000;
constexpr double SPAN = 50, START = F0 - 5 * SPAN, STOP = F0 + 5 * SPAN;
constexpr double HZ_PER_KHZ = 1000.0;

std::string setup(const char *dut, double noise_db) {
    char s[1024];
    std::snprintf(s, sizeof s,
                  "port_driver=sim\nsim_access_ns=0\ncolor_bmp=1\ndo_save_traces=0\n"
                  "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                  "center=%g\nspan=%g\nrefline=0\n"
                  "sim_dut=%s\nsim_f0=%g\nsim_q=%g\nsim_loss_db=%g\nsim_gen_dbm=%g\n"
                  "sim_ripple_db=%g\nsim_ripple_khz=%g\nsim_noise_db=%g\nsim_seed=1\n",
                  F0, SPAN, dut, F0, Q, LOSS_DB, GEN_DBM, RIPPLE_DB, RIPPLE_KHZ, noise_db);
    return s;
}

// The model's level at the detector for device frequency f, as the program reads it: the
// DDS's roll-off is what its sin x/x correction takes away.
SimSettings model(SimDut dut) {
    sim_set_defaults();
    SimSettings s = sim_settings;
    s.dut = dut;
    s.f0 = F0;
    s.q = Q;
    s.loss_db = LOSS_DB;
    s.gen_dbm = GEN_DBM;
    s.ripple_db = RIPPLE_DB;
    s.ripple_khz = RIPPLE_KHZ;
    s.atten_db = 0;
    s.ext_mult = 1;
    s.fofs = 0;
    return s;
}

double model_level(const SimSettings &s, double f) {
    double device = 0;
    return sim_model_level(s, f, true, &device);
}

// Where the model's level crosses threshold between a and b (one on each side).
double crossing(const SimSettings &s, double a, double b, double threshold) {
    const bool a_above = model_level(s, a) >= threshold;
    for (int k = 0; k < 100; k++) {
        const double m = (a + b) / 2;
        if ((model_level(s, m) >= threshold) == a_above)
            a = m;
        else
            b = m;
    }
    return (a + b) / 2;
}

struct ModelFigures {
    double bw_3db, center, q, insertion_loss; // kHz, kHz, -, dB
};

// The model's figures over the pass's range: the reference is its highest level there,
// the -3 dB edges are found from its highest (bandpass) or lowest (notch) level outwards.
ModelFigures model_figures(SimDut dut) {
    const SimSettings s = model(dut);
    constexpr double STEP = 0.001; // kHz
    double top = -HUGE_VAL, top_f = START, low = HUGE_VAL, low_f = START;
    for (double f = START; f <= STOP; f += STEP) {
        const double l = model_level(s, f);
        if (l > top) top = l, top_f = f;
        if (l < low) low = l, low_f = f;
    }
    const double from = dut == SimDut::notch ? low_f : top_f;
    double lo = from, hi = from;
    const double threshold = top - 3;
    const auto in_band = [&](double f) {
        return dut == SimDut::notch ? model_level(s, f) <= threshold
                                    : model_level(s, f) >= threshold;
    };
    while (in_band(lo - STEP))
        lo -= STEP;
    while (in_band(hi + STEP))
        hi += STEP;
    lo = crossing(s, lo - STEP, lo, threshold);
    hi = crossing(s, hi, hi + STEP, threshold);
    const double center = std::sqrt(lo * hi);
    return {hi - lo, center, center / (hi - lo), -top};
}

// The value of the comment line "# key: value" of a CSV file; NaN when it is missing or empty.
double comment_value(const std::string &csv, const std::string &key) {
    std::istringstream in(csv);
    const std::string head = "# " + key + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0 && line.size() > head.size())
            return std::strtod(line.c_str() + head.size(), nullptr);
    return std::nan("");
}

class FilterAnalysisRun : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_filter_"};
    const std::filesystem::path dir = tmp.path();

    std::string csv_of(const std::string &setup_text, const std::string &keys, const char *name) {
        EXPECT_EQ(run_program(dir, setup_text, keys), 0) << read_file(dir / "out.txt");
        return read_file(dir / (std::string(name) + ".csv"));
    }
};

struct TargetCase {
    const char *name;
    const char *dut;
    SimDut model_dut;
    int mode;
    double noise_db;
    double tolerance; // relative, for the -3 dB width and Q
    int average = 1;  // passes averaged over; as many are swept, and one more
};

class FilterTarget : public FilterAnalysisRun, public ::testing::WithParamInterface<TargetCase> {};

// The -3 dB width and Q of the whole run against the model's, and the centre and the
// insertion loss beside them.
TEST_P(FilterTarget, WidthAndQOfTheModel) {
    const TargetCase &c = GetParam();
    char mode[64];
    std::snprintf(mode, sizeof mode, "filter_analysis=%d\naverage=%d\n", c.mode, c.average);
    const std::string keys = "<passes:" + std::to_string(c.average + 1) + "><F9>figures<Enter>";
    const std::string csv = csv_of(setup(c.dut, c.noise_db) + mode, keys, "figures");
    const ModelFigures m = model_figures(c.model_dut);
    const double bw = comment_value(csv, "bw_3db_hz") / HZ_PER_KHZ;
    const double q = comment_value(csv, "q");
    const double center = comment_value(csv, "center_hz") / HZ_PER_KHZ;
    const double il = comment_value(csv, "insertion_loss_db");
    std::printf("%s: -3 dB width %.3f kHz (model %.3f, %+.3f %%), Q %.3f (model %.3f, %+.3f %%), "
                "centre %.3f kHz (model %.3f), insertion loss %.3f dB (model %.3f)\n",
                c.name, bw, m.bw_3db, 100 * (bw / m.bw_3db - 1), q, m.q, 100 * (q / m.q - 1),
                center, m.center, il, m.insertion_loss);
    EXPECT_NEAR(bw / m.bw_3db, 1, c.tolerance) << csv;
    EXPECT_NEAR(q / m.q, 1, c.tolerance);
    EXPECT_NEAR(center, m.center, m.bw_3db * c.tolerance);
    EXPECT_NEAR(il, m.insertion_loss, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, FilterTarget,
    ::testing::Values(
        TargetCase{"bandpass", "bandpass", SimDut::bandpass, FILTER_PEAK, 0, 0.005},
        TargetCase{"notch", "notch", SimDut::notch, FILTER_NOTCH, 0, 0.005},
        // The sample's noise on one pass, not averaged: within 2 %, where the
        // noisy highest reading taken as it is would narrow the band by 8 %.
        TargetCase{"noisy_bandpass", "bandpass", SimDut::bandpass, FILTER_PEAK, 0.1, 0.02},
        // The same over 16 passes: within 1 %.
        TargetCase{"averaged_bandpass", "bandpass", SimDut::bandpass, FILTER_PEAK, 0.1, 0.01, 16}),
    [](const auto &info) { return std::string(info.param.name); });

// Alt-f steps off, bandpass, notch, off; each file describes the pass it holds.
TEST_F(FilterAnalysisRun, AltFStepsTheModes) {
    ASSERT_EQ(run_program(dir, setup("bandpass", 0),
                          "<passes:1><A-f><passes:1><F9>peak<Enter><A-f><passes:1><F9>notch<Enter>"
                          "<A-f><passes:1><F9>off<Enter>"),
              0);
    EXPECT_NE(read_file(dir / "peak.csv").find("# filter_analysis: bandpass\n"), std::string::npos);
    EXPECT_NE(read_file(dir / "notch.csv").find("# filter_analysis: notch\n"), std::string::npos);
    const std::string off = read_file(dir / "off.csv");
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(off.find("filter_analysis"), std::string::npos);
}

} // namespace
