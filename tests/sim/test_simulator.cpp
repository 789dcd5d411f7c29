// The simulated instrument decodes what the program's loaders clock in, and its level
// model answers through the program's own ADC reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "hw/adc.h"
#include "hw/frequency.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "hw/port_setup.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sim/sim_model.h"
#include "sim/simulator.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_names.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Fixture for simulator tests. A test changes sim_settings and then calls start() again, which
// copies the shared values to the program and resets the simulator. Program settings that start()
// does not copy, such as do_aux_PLL or track_offset_N, are set by the test itself.
class Sim : public ::testing::Test {
  protected:
    // Noise and ripple are zeroed so that levels can be compared with closed formulas, and
    // access_ns and PLL_settle so that no test waits. Both sides go back to their defaults before
    // start() describes one to the other.
    void SetUp() override {
        sim_set_defaults();
        sim_settings.access_ns = 0;
        sim_settings.noise_db = 0.0;
        sim_settings.ripple_db = 0.0;
        reset_settings();
        lpt_image = 0;
        hw_settings_for_tests().PLL_settle = 0;
        start();
    }

    // The program and the simulated hardware described alike, both at power-on.
    void start() {
        // Copying runs one way, from the simulator to the program. A field that differed would
        // make the loaders clock words in a width, order or polarity the simulator does not
        // decode.
        const SimSettings &s = sim_settings;
        hw_settings_for_tests().fref = s.fref;
        hw_settings_for_tests().DDS_load_bits = s.DDS_load_bits;
        hw_settings_for_tests().DDS_MSB_first = s.DDS_MSB_first;
        hw_settings_for_tests().do_PLL = s.do_PLL;
        hw_settings_for_tests().PLL_U_type = s.PLL_U_type;
        hw_settings_for_tests().aux_PLL_U_type = s.aux_PLL_U_type;
        hw_settings_for_tests().PLL_invert_EN = s.PLL_invert_EN;
        hw_settings_for_tests().aux_PLL_invert_EN = s.aux_PLL_invert_EN;
        settings_for_tests().ext_mult = s.ext_mult;
        settings_for_tests().fofs = s.fofs;
        // Comes after the copies above, because the registers have to follow from the PLL types
        // and polarities just set.
        derive_pll_registers();
        // The program's remembered state is cleared along with sim_reset(), so that neither side
        // carries on from a word the other has lost.
        oldN = 0;
        lpt_image = 0;
        hw_settings_for_tests().lpt_base = s.lpt_base;
        sim_reset();
        port_set_backend(&port_sim_backend);
    }

    // The count the model gives for the level in force, as a conversion takes it.
    static int model_count(double F) {
        double c = std::trunc(sim_det_count(sim_level_dbm(), F));
        return c < 0 ? 0 : c > 4095 ? 4095 : static_cast<int>(c);
    }
};

struct DdsCase {
    int bits;
    int msb_first;
    double kHz;
};

class SimDds : public Sim, public ::testing::WithParamInterface<DdsCase> {};

TEST_P(SimDds, DecodesTheWordInWidthAndOrder) {
    sim_settings.DDS_load_bits = GetParam().bits;
    sim_settings.DDS_MSB_first = GetParam().msb_first;
    start();
    set_freq(GetParam().kHz);
    int bits = GetParam().bits;
    // f_2_N is scaled to 32 bits, so a shorter DDS receives its upper bits. With one bit, 25000 of
    // a 50000 reference is half scale: the word is 1 and decodes to 1 * 50000 / 2 = 25000.
    unsigned long word = static_cast<unsigned long>(f_2_N(GetParam().kHz)) >> (32 - bits);
    EXPECT_DOUBLE_EQ(sim_dds_freq(),
                     static_cast<double>(word) * hw_settings.fref / std::ldexp(1.0, bits));
    // The shift drops the low bits, so the result may miss the request by up to one step of the
    // shorter word. At 24 bits that is 50000 / 2^24, about 0.003 kHz.
    EXPECT_NEAR(sim_dds_freq(), GetParam().kHz, hw_settings.fref / std::ldexp(1.0, bits));
}

INSTANTIATE_TEST_SUITE_P(Words, SimDds,
                         ::testing::Values(DdsCase{24, 0, 10000}, DdsCase{24, 1, 10000},
                                           DdsCase{32, 0, 12345.678}, DdsCase{32, 1, 24999.9},
                                           DdsCase{28, 1, 3.5}, DdsCase{1, 0, 25000}),
                         [](const auto &info) {
                             return case_name(info.index,
                                              num(info.param.bits) + " bits " +
                                                  (info.param.msb_first ? "msb " : "lsb ") +
                                                  num(info.param.kHz));
                         });

TEST_F(Sim, WordTakesEffectOnlyAtTheTransfer) {
    set_freq(10000);
    double before = sim_dds_freq();
    // Shifting in a word must leave the output alone; an exact comparison works because the word
    // in force is still the same one.
    load_DDS_N(f_2_N(20000));
    EXPECT_EQ(sim_dds_freq(), before);
    txfr_DDS();
    EXPECT_NEAR(sim_dds_freq(), 20000, 0.01);
}

// N is the main divider expected for kHz. The reference is 10700 / 107 = 100 kHz, so 100050 needs
// 1000.5 and takes 1001; the DDS then goes slightly below 10700, to about 10694.66, to land on the
// frequency.
struct PllCase {
    int u_type, aux_u_type;
    int invert, aux_invert;
    double kHz;
    long N;
};

class SimPll : public Sim, public ::testing::WithParamInterface<PllCase> {};

TEST_P(SimPll, RegistersFromTheLoaders) {
    sim_settings.do_PLL = 1;
    sim_settings.PLL_U_type = GetParam().u_type;
    sim_settings.aux_PLL_U_type = GetParam().aux_u_type;
    sim_settings.PLL_invert_EN = GetParam().invert;
    sim_settings.aux_PLL_invert_EN = GetParam().aux_invert;
    start();
    // Set after start(), which does not copy it, and before the fixed words are loaded, so that
    // the auxiliary registers are loaded too.
    hw_settings_for_tests().do_aux_PLL = 1;
    find_port(); // the start-up probes clock D1 too; no PLL may take them for a word
    load_fixed_pll_words();
    set_freq(GetParam().kHz);
    EXPECT_EQ(sim_pll_register(0, 'C'), hw_settings.PLL_C);
    EXPECT_EQ(sim_pll_register(0, 'R'), 107);
    EXPECT_EQ(sim_pll_register(0, 'N'), GetParam().N);
    EXPECT_EQ(sim_pll_register(1, 'C'), hw_settings.aux_PLL_C);
    EXPECT_EQ(sim_pll_register(1, 'R'), 128);
    EXPECT_EQ(sim_pll_register(1, 'N'), 7500);
    // Within one step of the 24-bit DDS, multiplied by N / R.
    EXPECT_NEAR(sim_gen_freq(), GetParam().kHz, 50000.0 / (1 << 24) * GetParam().N / 107);
}

// An auxiliary PLL of the packed type raises the lowest main divider to 4032.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SimPll,
    ::testing::Values(PllCase{0, 0, 0, 0, 100050, 1001}, PllCase{1, 0, 0, 0, 100050, 1001},
                      PllCase{0, 1, 0, 1, 450000, 4500}, PllCase{1, 1, 1, 0, 450050, 4501}),
    [](const auto &info) {
        return case_name(info.index, "u " + num(info.param.u_type) + " aux u " +
                                         num(info.param.aux_u_type) + " " + num(info.param.kHz));
    });

TEST_F(Sim, TrackingAuxPllAndTheMinimumDivider) {
    // At 100 kHz per step, 1000 kHz would need a divider of 10, far under the minimum. The
    // auxiliary divider follows the held value, not the requested one: 4032 + 5 = 4037.
    sim_settings.do_PLL = 1;
    sim_settings.aux_PLL_U_type = 1; // MIN_PLL_N 4032
    start();
    hw_settings_for_tests().aux_PLL_track = 1;
    hw_settings_for_tests().track_offset_N = 5;
    load_fixed_pll_words();
    set_freq(1000); // far below the range: N held at MIN_PLL_N, reference at PLL_xtal
    EXPECT_EQ(sim_pll_register(0, 'N'), 4032);
    EXPECT_EQ(sim_pll_register(1, 'N'), 4037);
    EXPECT_NEAR(sim_dds_freq(), 10700, 0.01);
    // start() does not write this field, so the test puts it back itself.
    hw_settings_for_tests().track_offset_N = 0;
}

// Every conversion of n reads the detector's floor count at device frequency F.
void expect_floor_readings(double F, int n) {
    const int floor_count = static_cast<int>(sim_det_count(sim_settings.det_floor, F));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(read_AD(), floor_count) << "conversion " << i;
}

TEST_F(Sim, NoPllOutputUntilRAndNAreLoaded) {
    sim_settings.do_PLL = 1;
    sim_settings.dut = SimDut::through;
    sim_settings.noise_db = 0.1; // no signal, so no noise either
    start();
    // The DDS is loaded directly, without set_freq() or the fixed words, so it runs while R and N
    // stay unloaded. A negative generator frequency stands for no output.
    load_DDS_N(f_2_N(10700));
    txfr_DDS();
    EXPECT_LT(sim_gen_freq(), 0);
    EXPECT_EQ(sim_level_dbm(), sim_settings.det_floor);
    expect_floor_readings(0, 200);
}

TEST_F(Sim, ConversionsReadTheModelThroughTheProgramsReader) {
    sim_settings.dut = SimDut::through;
    start();
    for (double f : {1000.0, 10000.0, 30000.0}) {
        set_freq(f);
        // The expected count uses the decoded generator frequency, not f, so the rounding of the
        // DDS word does not enter the comparison.
        EXPECT_EQ(read_AD(), model_count(sim_gen_freq())) << f;
    }
    // A through connection at 10 MHz: the generator level less the sin x/x roll-off.
    set_freq(10000);
    double a = PI * 10000 / 50000;
    // Here a is 0.628 and the roll-off about -0.58 dB, so the level is near -12.58 dBm.
    EXPECT_NEAR(sim_level_dbm(), -12 + 20 * std::log10(std::sin(a) / a), 1e-4);
}

TEST_F(Sim, CountIsLimitedToTwelveBits) {
    sim_settings.dut = SimDut::through;
    // A tenth of a millivolt per count turns the roughly 1880 mV at this level into some 18800
    // counts, well over the limit.
    sim_settings.adc_mv = 0.1;
    start();
    set_freq(10000);
    EXPECT_EQ(read_AD(), 4095);
    sim_settings.adc_mv = 1;
    sim_settings.det_icept = 50; // every level under the intercept
    start();
    set_freq(10000);
    EXPECT_EQ(read_AD(), 0);
}

TEST_F(Sim, DeviceFrequencyAtOrBelowZeroPassesNothing) {
    sim_settings.dut = SimDut::through;
    sim_settings.fofs = 20000;
    start();
    // DDS_freq turns the device frequency into the generator's: -10000 + 20000 = 10000. The
    // generator does run, so the floor comes from the device frequency alone.
    set_freq(DDS_freq(-10000)); // generator 10 MHz, device at -10 MHz
    EXPECT_EQ(sim_level_dbm(), sim_settings.det_floor);
    sim_settings.noise_db = 0.1;
    sim_reset();
    // Repeated because sim_reset() returns the simulated hardware to power-on, without the word
    // loaded before.
    set_freq(DDS_freq(-10000));
    expect_floor_readings(-10000, 200);
}

struct DutCase {
    SimDut dut;
    double F;
    double db;
};

class SimDevice : public Sim, public ::testing::WithParamInterface<DutCase> {};

// Calls the response function directly, with no DDS word between, so the tolerance can be far
// tighter than in tests that tune. For order 3 at twice f0, the low-pass gives 1 + 2^6 = 65, about
// -18.1 dB.
TEST_P(SimDevice, Response) {
    sim_settings.dut = GetParam().dut;
    EXPECT_NEAR(sim_dut_db(sim_settings, GetParam().F), GetParam().db, 1e-9);
}

// f0 10700, Q 50, loss 1.5, order 3.
INSTANTIATE_TEST_SUITE_P(
    Devices, SimDevice,
    ::testing::Values(DutCase{SimDut::through, 12345, 0}, DutCase{SimDut::bandpass, 10700, -1.5},
                      DutCase{SimDut::bandpass, 10700 * 1.01,
                              -1.5 - 10 * std::log10(1 + 2500 * std::pow(1.01 - 1 / 1.01, 2))},
                      DutCase{SimDut::notch, 10700, -60}, // limited at the centre
                      DutCase{SimDut::notch, 10700 * 2, -10 * std::log10(1 + 1 / (2500 * 2.25))},
                      DutCase{SimDut::lowpass, 10700, -10 * std::log10(2)},
                      DutCase{SimDut::lowpass, 21400, -10 * std::log10(65)},
                      DutCase{SimDut::highpass, 21400, -10 * std::log10(1 + 1.0 / 64)}),
    [](const auto &info) { return case_name(info.index, num(info.param.F)); });

TEST_F(Sim, BandpassPeaksAtItsCentre) {
    set_freq(10700);
    double at_f0 = sim_level_dbm();
    // Taken from the decoded frequency, so the roll-off matches the word really in force.
    double a = PI * sim_dds_freq() / 50000;
    EXPECT_NEAR(at_f0, -12 - 1.5 + 20 * std::log10(std::sin(a) / a), 1e-3);
    set_freq(10000); // Q^2 (F/f0 - f0/F)^2 = 45.6 there: 16.7 dB down
    // The tolerance also covers the roll-off, which is about 0.09 dB smaller at 10000 than at
    // 10700.
    EXPECT_NEAR(sim_level_dbm() - at_f0, -16.7, 0.2);
}

// The seed is set before sim_reset(), which restarts the noise from it, and the frequency is tuned
// afterwards because the reset loses it. Equal seeds then give equal sequences.
std::vector<int> conversions(int seed, int n) {
    sim_settings.seed = seed;
    sim_reset();
    set_freq(10700);
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(read_AD());
    return out;
}

TEST_F(Sim, NoiseIsDeterministicForASeed) {
    sim_settings.noise_db = 0.1;
    std::vector<int> a = conversions(7, 2000);
    EXPECT_EQ(conversions(7, 2000), a);
    EXPECT_NE(conversions(8, 2000), a);
    double mean = 0, sq = 0;
    for (int c : a)
        mean += c;
    mean /= a.size();
    for (int c : a)
        sq += (c - mean) * (c - mean);
    // At 1 mV a count the slope in mV/dB is also counts per dB, so dividing by it turns the spread
    // back into dB: about 2.5 counts / 25 = 0.1.
    double sigma_db = std::sqrt(sq / a.size()) / sim_settings.det_slope;
    EXPECT_NEAR(sigma_db, 0.1, 0.02);
}

TEST_F(Sim, RegistersAtTheirAddressesOnly) {
    sim_settings.lpt_base = 0x278;
    start();
    EXPECT_EQ(sim_port_read(0x279), 0x7F); // select low: the line reads 1
    sim_port_write(0x27A, 0x0B);
    EXPECT_EQ(sim_port_read(0x27A), 0x0B);
    sim_port_write(0x278, 0x63);
    EXPECT_EQ(sim_port_read(0x278), 0x63);
    // Addresses outside the three registers read as all ones, both at another port's base and just
    // past the control register.
    EXPECT_EQ(sim_port_read(0x378), 0xFF);
    EXPECT_EQ(sim_port_read(0x27B), 0xFF);
    EXPECT_EQ(find_port(), 0x278);
}

TEST_F(Sim, DetectorCountIsTheConversionFormula) {
    // Slope 25 mV/dB, intercept -88 dBm at 0 MHz moving 0.02 dB per MHz, 1 mV a count.
    EXPECT_DOUBLE_EQ(sim_det_count(-12, 10000), 25 * (-12 - (-88 + 0.2)));
    EXPECT_DOUBLE_EQ(sim_det_count(-100, 0), 25 * (-75 + 88)); // below the floor
    EXPECT_DOUBLE_EQ(sim_det_count(40, 0), 25 * (15 + 88));    // above the top
}

TEST_F(Sim, InitReadsItsKeysAndTheHardwareDescription) {
    const TempDir tmp("trolmer_sim_");
    const std::string path = (tmp / "t.set").string();
    // The unnamed stream is destroyed at the end of this statement, so the file is written out and
    // closed before sim_init() reads it.
    std::ofstream(path, std::ios::binary)
        << "sim_lpt_base=3bc\r\nsim_dut=notch\r\nsim_access_ns=0\r\nsim_f0=5M\r\n"
           "sim_seed=9\r\nfref=100000\r\nDDS_load_bits=40\r\nDDS_MSB_first=1\r\n"
           "ext_mult=0.5\r\nsim_det_floor=20\r\n";
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path.c_str());
    sim_init();
    const SimSettings &s = sim_settings;
    EXPECT_EQ(s.lpt_base, 0x3BC);
    EXPECT_EQ(s.dut, SimDut::notch);
    EXPECT_EQ(s.access_ns, 0);
    // The M suffix is scaled to kHz: 5M becomes 5000.
    EXPECT_DOUBLE_EQ(s.f0, 5000);
    EXPECT_EQ(s.seed, 9);
    EXPECT_DOUBLE_EQ(s.fref, 100000);
    EXPECT_EQ(s.DDS_load_bits, 24); // outside 1-32
    EXPECT_EQ(s.DDS_MSB_first, 1);
    // The 0.5 in the file is refused and the multiplier stays at 1.
    EXPECT_DOUBLE_EQ(s.ext_mult, 1.0);
    EXPECT_DOUBLE_EQ(s.det_floor, -75); // a floor above the top is no detector
    EXPECT_DOUBLE_EQ(s.gen_dbm, -12);   // absent keys keep their defaults
}

} // namespace
