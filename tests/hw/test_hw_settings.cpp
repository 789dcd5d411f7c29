// Loading the hardware settings from a setup file: defaults, limits, the control-line
// output, the derived register widths and the fixed PLL words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/startup.h"
#include "hw/frequency.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "hw/port_setup.h"
#include "setup/exit_status.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sim/simulator.h"
#include "tests/hw/port_recorder.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_names.h"

namespace {

// Writes a small setup file, has the program read it, and checks the resulting hw_settings, the
// control-register write and the words held by the simulated PLL chips. load() only reads the
// settings and opens no port; load_and_open() takes the start-up path, which also opens the
// backend, finds the port and loads the fixed words. Tests on limits change the settings directly
// and call derive_pll_registers() instead. The settings, SET_FNAME and the open port are global,
// so each test starts from reset_settings() and ends with port_close().
class HwSettings : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_hw_"};

    void SetUp() override { reset_settings(); }
    void TearDown() override { port_close(); }
    // Only prepares the file, for tests that make the start-up call themselves because they expect
    // it to fail.
    void use_setup(const std::string &text) {
        const std::string path = (tmp / "t.set").string();
        // Binary mode keeps line ends as given. The temporary stream closes at the end of this
        // statement, so the text is on disk before anything reads it.
        std::ofstream(path, std::ios::binary) << text;
        std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path.c_str());
    }
    void load(const std::string &text) {
        use_setup(text);
        // A failed ASSERT leaves only this helper; the calling test carries on with the settings
        // it has.
        ASSERT_EQ(read_settings(), 0);
    }
    // The settings and the instrument as start-up opens it, on the given setup file.
    void load_and_open(const std::string &text) {
        use_setup(text);
        ASSERT_EQ(read_setup_and_instrument(), 0);
    }
};

TEST_F(HwSettings, DefaultsAndTheSimulatedInstrumentFound) {
    load_and_open("sim_access_ns=0\n");
    // The file names no lpt_base, so this address comes from the port search, which met the
    // simulated instrument there.
    EXPECT_EQ(hw_settings.lpt_base, 0x378);
    EXPECT_EQ(hw_settings.AD_idle_cycles, 75);
    EXPECT_DOUBLE_EQ(hw_settings.fref, 50000);
    EXPECT_EQ(hw_settings.DDS_load_bits, 24);
    EXPECT_EQ(hw_settings.PLL_R, 107);
    EXPECT_DOUBLE_EQ(hw_settings.PLL_xtal, 10700);
    EXPECT_EQ(hw_settings.PLL_settle, 500);
    EXPECT_EQ(hw_settings.aux_PLL_R, 128);
    EXPECT_EQ(hw_settings.aux_PLL_N, 7500);
    EXPECT_EQ(hw_settings.MIN_PLL_N, 40);
}

TEST_F(HwSettings, PortSearchFollowsTheSimulatedAddressAndFallsBack) {
    load_and_open("sim_access_ns=0\nsim_lpt_base=3BC\n");
    EXPECT_EQ(hw_settings.lpt_base, 0x3BC);
    port_close();
    // With no backend to answer, the search ends at its fallback. The 0x278 also shows that the
    // 0x3BC found by the first start is not carried over as if the file had named it.
    load_and_open("port_driver=none\n");
    EXPECT_EQ(hw_settings.lpt_base, 0x278);
    // A port the setup file names is used whatever the search finds.
    port_close();
    load_and_open("port_driver=none\nlpt_base=3BC\n");
    EXPECT_EQ(hw_settings.lpt_base, 0x3BC);
}

TEST_F(HwSettings, UnknownDriverIsRefusedAsAUsageError) {
    use_setup("port_driver=parallel\n");
    testing::internal::CaptureStdout();
    // Start-up has to refuse with its own exit status and name the offending key on the console,
    // rather than run on with some default driver.
    EXPECT_EQ(read_setup_and_instrument(), EXIT_USAGE);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("port_driver"), std::string::npos);
}

// fref is held in kHz, so 180M becomes 180000, and the carriage return after it does no harm.
// Zero, a negative value, 1e999 (which overflows to infinity), an empty value and a missing key
// leave the default of 50000.
struct FrefCase {
    const char *line;
    double fref;
};

class Fref : public HwSettings, public ::testing::WithParamInterface<FrefCase> {};

TEST_P(Fref, NonPositiveOrInfiniteKeepsTheDefault) {
    load(GetParam().line);
    EXPECT_DOUBLE_EQ(hw_settings.fref, GetParam().fref);
}

INSTANTIATE_TEST_SUITE_P(Values, Fref,
                         ::testing::Values(FrefCase{"fref=100000\n", 100000},
                                           FrefCase{"fref=180M\r\n", 180000},
                                           FrefCase{"fref=0\n", 50000},
                                           FrefCase{"fref=-5\n", 50000},
                                           FrefCase{"fref=1e999\n", 50000},
                                           FrefCase{"fref=\n", 50000}, FrefCase{"", 50000}),
                         [](const auto &info) { return case_name(info.index, info.param.line); });

// The control register is base + 2. Its value is the low four bits of lpt_control XOR 0x0B, since
// a PC printer port inverts bits 0, 1 and 3: 0x0F gives 0x04, 0 gives 0x0B. Bits above those four
// are dropped, so 0x30 also gives 0x0B.
struct ControlCase {
    const char *text;
    int address;
    uint8_t control;
};

class ControlOutput : public HwSettings, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlOutput, OneWriteToTheControlRegister) {
    load(GetParam().text);
    // load() runs no port search, so an lpt_base the file leaves out, or one that is refused, is
    // still 0 here; this line puts in what a search would have supplied.
    if (hw_settings.lpt_base == 0) hw_settings_for_tests().lpt_base = 0x378; // as found
    // Comes after load() so that the single event recorded is the one made by
    // write_control_lines().
    rec::install(0x378);
    write_control_lines();
    ASSERT_EQ(rec::events.size(), 1u);
    EXPECT_EQ(rec::events[0].kind, 'W');
    EXPECT_EQ(rec::events[0].address, GetParam().address);
    EXPECT_EQ(rec::events[0].value, GetParam().control);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ControlOutput,
    ::testing::Values(ControlCase{"lpt_control=0\n", 0x37A, 0x0B},
                      ControlCase{"lpt_control=0x0F\n", 0x37A, 0x04},
                      ControlCase{"lpt_control=0x30\n", 0x37A, 0x0B},
                      ControlCase{"lpt_control=0x30\nlpt_base=278\n", 0x27A, 0x0B},
                      ControlCase{"lpt_base=0x3bc\n", 0x3BE, 0x0B},
                      ControlCase{"lpt_base=zz\n", 0x37A, 0x0B},    // unreadable: as found
                      ControlCase{"lpt_base=0\n", 0x37A, 0x0B},     // no port at 0
                      ControlCase{"lpt_base=FFFFF\n", 0x37A, 0x0B}, // beyond the I/O space
                      ControlCase{"lpt_base=E800\n", 0xE802, 0x0B}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

// Values out of range fall back to the default of 24 and are not clamped to the nearest limit: 40
// gives 24, not 32. The last case does not even fit a 32-bit integer.
struct BitsCase {
    const char *text;
    int bits;
};

class LoadBits : public HwSettings, public ::testing::WithParamInterface<BitsCase> {};

TEST_P(LoadBits, OutsideOneTo32Keeps24) {
    load(GetParam().text);
    EXPECT_EQ(hw_settings.DDS_load_bits, GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(Values, LoadBits,
                         ::testing::Values(BitsCase{"DDS_load_bits=32\n", 32},
                                           BitsCase{"DDS_load_bits=1\n", 1},
                                           BitsCase{"DDS_load_bits=0\n", 24},
                                           BitsCase{"DDS_load_bits=40\n", 24},
                                           BitsCase{"DDS_load_bits=-8\n", 24},
                                           BitsCase{"DDS_load_bits=99999999999\n", 24}),
                         [](const auto &info) { return case_name(info.index, info.param.text); });

TEST_F(HwSettings, KeysByVariableNameAndParserByType) {
    // Integer keys take decimal or a 0x prefix: aux_PLL_R=200 is 200, PLL_R=0x80 is 128 and
    // aux_PLL_N=0x1D4C is 7500. This differs from lpt_base, which is hexadecimal with or without
    // the prefix. The frequency key accepts a suffix, 10.7M being 10700 kHz.
    load("DDS_MSB_first=1\ndo_PLL=1\nPLL_U_type=1\nPLL_R=0x80\nPLL_xtal=10.7M\n"
         "PLL_invert_EN=1\nPLL_settle=20\ndo_aux_PLL=1\naux_PLL_U_type=0\n"
         "aux_PLL_R=200\naux_PLL_N=0x1D4C\naux_PLL_invert_EN=1\naux_PLL_track=1\n"
         "track_offset_N=-12\ntrack_offset_alternate=1\nAD_idle_cycles=10\n");
    EXPECT_EQ(hw_settings.AD_idle_cycles, 10);
    EXPECT_EQ(hw_settings.DDS_MSB_first, 1);
    EXPECT_EQ(hw_settings.do_PLL, 1);
    EXPECT_EQ(hw_settings.PLL_R, 128);
    EXPECT_DOUBLE_EQ(hw_settings.PLL_xtal, 10700);
    EXPECT_EQ(hw_settings.PLL_invert_EN, 1);
    EXPECT_EQ(hw_settings.PLL_settle, 20);
    EXPECT_EQ(hw_settings.do_aux_PLL, 1);
    EXPECT_EQ(hw_settings.aux_PLL_R, 200);
    EXPECT_EQ(hw_settings.aux_PLL_N, 7500);
    EXPECT_EQ(hw_settings.aux_PLL_invert_EN, 1);
    EXPECT_EQ(hw_settings.aux_PLL_track, 1);
    EXPECT_EQ(hw_settings.track_offset_N, -12);
    EXPECT_EQ(hw_settings.track_offset_alternate, 1);
    // PLL_U_type set, aux_PLL_U_type clear.
    EXPECT_EQ(hw_settings.PLL_C_BITS, 8);
    // The two chips get their widths independently: type 1 gives R 16 and N 24 bits with C at 64,
    // type 0 gives R 15 and N 16 bits with C at 0.
    EXPECT_EQ(hw_settings.PLL_R_BITS, 16);
    EXPECT_EQ(hw_settings.PLL_N_BITS, 24);
    EXPECT_EQ(hw_settings.PLL_C, 64);
    EXPECT_EQ(hw_settings.AUX_PLL_R_BITS, 15);
    EXPECT_EQ(hw_settings.AUX_PLL_N_BITS, 16);
    EXPECT_EQ(hw_settings.aux_PLL_C, 0);
    EXPECT_EQ(hw_settings.MIN_PLL_N, 40);
}

// PLL_R is held at 5 or more and PLL_xtal at 1000 or more; values on or above the limit pass
// unchanged.
struct LimitCase {
    long R;
    double xtal;
    long R_after;
    double xtal_after;
};

class PllLimits : public HwSettings, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PllLimits, Hold) {
    hw_settings_for_tests().PLL_R = GetParam().R;
    hw_settings_for_tests().PLL_xtal = GetParam().xtal;
    // The limits are applied here as well as the widths derived. NAN must end at 1000 too,
    // although every ordered comparison with it is false, so a bare test for less than 1000 would
    // let it through.
    derive_pll_registers();
    EXPECT_EQ(hw_settings.PLL_R, GetParam().R_after);
    EXPECT_DOUBLE_EQ(hw_settings.PLL_xtal, GetParam().xtal_after);
}

INSTANTIATE_TEST_SUITE_P(Values, PllLimits,
                         ::testing::Values(LimitCase{0, 500, 5, 1000}, LimitCase{-7, -1, 5, 1000},
                                           LimitCase{5, 1000, 5, 1000},
                                           LimitCase{6, 1000.5, 6, 1000.5},
                                           LimitCase{107, NAN, 107, 1000}),
                         [](const auto &info) {
                             return case_name(info.index,
                                              "R " + num(static_cast<double>(info.param.R)) +
                                                  " xtal " + num(info.param.xtal));
                         });

// MIN_PLL_N follows the auxiliary chip's type, not the main one's: with the types the other way
// round, KeysByVariableNameAndParserByType expects 40.
TEST_F(HwSettings, AuxTypeSetsTheLowestMainDivider) {
    hw_settings_for_tests().PLL_U_type = 0;
    hw_settings_for_tests().aux_PLL_U_type = 1;
    derive_pll_registers();
    EXPECT_EQ(hw_settings.MIN_PLL_N, 4032);
    EXPECT_EQ(hw_settings.PLL_R_BITS, 15);
    EXPECT_EQ(hw_settings.AUX_PLL_R_BITS, 16);
    EXPECT_EQ(hw_settings.AUX_PLL_N_BITS, 24);
    EXPECT_EQ(hw_settings.aux_PLL_C, 64);
}

// Drives set_freq() with extreme settings and frequencies. Besides the divider check, what counts
// is that each call returns: the settling count is negative, and the tiny fref makes the ratio
// behind the tuning word overflow to infinity.
TEST_F(HwSettings, AbsurdValuesStepSafely) {
    load("do_PLL=1\nPLL_R=0x7FFFFFFF\nPLL_xtal=1e300\nPLL_settle=-4\n"
         "aux_PLL_track=1\ntrack_offset_N=32767\nfref=1e-300\n");
    // load() opened no backend, so the recorder takes the accesses, and lpt_base has to be set by
    // hand to match it.
    rec::install(0x378);
    hw_settings_for_tests().lpt_base = 0x378;
    oldN = 0;
    for (double f : {0.0, -1e300, 1e300, 1e-300, 10000.0})
        set_freq(f);
    // Looks at the divider left by the last step only, 10000 kHz.
    EXPECT_GE(oldN, hw_settings.MIN_PLL_N);
    // The second round goes without the PLL, where the requested frequency reaches the DDS
    // directly and meets the tiny fref.
    hw_settings_for_tests().do_PLL = 0;
    for (double f : {0.0, -1e300, 1e300, 10000.0})
        set_freq(f);
    hw_settings_for_tests().aux_PLL_track = 0;
    hw_settings_for_tests().track_offset_N = 0;
}

// The expected C of 64 follows from type 1, which the test sets for both chips; 107, 128 and 7500
// are the defaults of PLL_R, aux_PLL_R and aux_PLL_N. The invert switch changes the polarity of
// the enable lines but not the words, so inverted cases expect the same numbers.
struct FixedCase {
    int do_pll, do_aux, track;
    int invert;
    long C, R, aux_C, aux_R, aux_N; // as the simulated chips hold them (-1: not loaded)
};

class FixedWords : public HwSettings, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedWords, LoadedBeforeTheFirstSweep) {
    const FixedCase &c = GetParam();
    std::string text =
        "sim_access_ns=0\nPLL_U_type=1\naux_PLL_U_type=1\nPLL_invert_EN=" +
        std::to_string(c.invert) + "\naux_PLL_invert_EN=" + std::to_string(c.invert) +
        "\ndo_PLL=" + std::to_string(c.do_pll) + "\ndo_aux_PLL=" + std::to_string(c.do_aux) +
        "\naux_PLL_track=" + std::to_string(c.track) + "\n";
    load_and_open(text); // the port search clocks the simulated chips too
    EXPECT_EQ(sim_pll_register(0, 'C'), c.C);
    EXPECT_EQ(sim_pll_register(0, 'R'), c.R);
    // The main divider depends on the frequency, so it stays unloaded until the first set_freq().
    EXPECT_EQ(sim_pll_register(0, 'N'), -1);
    EXPECT_EQ(sim_pll_register(1, 'C'), c.aux_C);
    EXPECT_EQ(sim_pll_register(1, 'R'), c.aux_R);
    // The auxiliary divider is a fixed word only without tracking. With aux_PLL_track on, it
    // follows the main divider at each step, so start-up leaves it at -1 and loads just C and R.
    EXPECT_EQ(sim_pll_register(1, 'N'), c.aux_N);
}

INSTANTIATE_TEST_SUITE_P(Switches, FixedWords,
                         ::testing::Values(FixedCase{0, 0, 0, 0, -1, -1, -1, -1, -1},
                                           FixedCase{1, 0, 0, 0, 64, 107, -1, -1, -1},
                                           FixedCase{1, 1, 0, 0, 64, 107, 64, 128, 7500},
                                           FixedCase{1, 1, 1, 0, 64, 107, 64, 128, -1},
                                           FixedCase{1, 1, 0, 1, 64, 107, 64, 128, 7500},
                                           FixedCase{0, 1, 0, 1, -1, -1, 64, 128, 7500}),
                         [](const auto &info) {
                             return case_name(info.index,
                                              std::string(info.param.do_pll ? "pll " : "no pll ") +
                                                  (info.param.do_aux ? "aux " : "") +
                                                  (info.param.track ? "track " : "") +
                                                  (info.param.invert ? "inverted" : ""));
                         });

} // namespace
