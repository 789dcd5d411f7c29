// The settings catalogue: defaults, load rules, the calibration-file searches and what is
// written back at exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sweep/trace.h"
#include "tests/settings_for_tests.h"
#include "tests/setup/settings_fixture.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

using Settings = SetupFileTest;

// One setup text and one value to look at after it was loaded. Flags and integers are converted to
// double so that a single test body can compare them all.
struct RuleCase {
    std::string name;
    std::string setup;
    // A plain function pointer, so the lambdas in the table cannot capture. It is called after the
    // load, which is why it reads the setting then and not when the table is built.
    double (*value)();
    double expected;
};

class LoadRule : public Settings, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(LoadRule, Applies) {
    load(GetParam().setup);
    EXPECT_DOUBLE_EQ(GetParam().value(), GetParam().expected) << GetParam().setup;
}

// Some expected values are derived. The default step is span/10, 2000/10 = 200, and ext_mult=4
// divides it again to 50. An fbreak_hi without a key is 0.425 of fref, so 100000 gives 42500.
// Reversed gencorr limits are not swapped: both fall back to 50 and 25000. dBperdiv=0 both raises
// the value to 0.1 and switches linear on. lpt_base is read as hexadecimal even without 0x.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRule,
    ::testing::Values(
        RuleCase{"NoKeysCenter", "", [] { return settings.center; }, 10000.0},
        RuleCase{"NoKeysSpan", "", [] { return settings.span; }, 2000.0},
        RuleCase{"NoKeysRefline", "", [] { return settings.refline; }, -10.0},
        RuleCase{"NoKeysDbPerDiv", "", [] { return settings.dBperdiv; }, 10.0},
        RuleCase{"NoKeysLinearSweep", "", [] { return double(settings.logsweep); }, 0},
        RuleCase{"NoKeysFreqStep", "", [] { return settings.freq_step; }, 200.0},
        RuleCase{"NoKeysMvPerDiv", "", [] { return settings.mVperdiv; }, 500.0},
        RuleCase{"CenterWithUnit", "center=10.7M\n", [] { return settings.center; }, 10700.0},
        RuleCase{"SpacedValue", "center =5000\n", [] { return settings.center; }, 5000.0},
        RuleCase{"Decades5", "decades=5\n", [] { return double(settings.logsweep); }, 1},
        RuleCase{"Decades501", "decades=5.01\n", [] { return double(settings.logsweep); }, 0},
        RuleCase{"Decades0", "decades=0\n", [] { return double(settings.logsweep); }, 0},
        RuleCase{"DecadesNegative", "decades=-1\n", [] { return double(settings.logsweep); }, 0},
        RuleCase{"DbPerDiv0", "dBperdiv=0\n", [] { return settings.dBperdiv; }, 0.1},
        RuleCase{"DbPerDiv0Linear", "dBperdiv=0\n", [] { return double(settings.linear); }, 1},
        RuleCase{"DbPerDiv25", "dBperdiv=25\n", [] { return settings.dBperdiv; }, 20.0},
        RuleCase{"DbPerDiv25NotLinear", "dBperdiv=25\n", [] { return double(settings.linear); }, 0},
        RuleCase{"ReflineLow", "refline=-100\n", [] { return settings.refline; }, -80.0},
        RuleCase{"ReflineHigh", "refline=100\n", [] { return settings.refline; }, 80.0},
        RuleCase{"CparNegative", "Cpar=-5\n", [] { return settings.Cpar; }, 0.0},
        RuleCase{"CparHigh", "Cpar=20000\n", [] { return settings.Cpar; }, 10000.0},
        RuleCase{"ExtMultLow", "ext_mult=0.5\n", [] { return settings.ext_mult; }, 1.0},
        RuleCase{"FreqStepWithExtMult", "ext_mult=4\nspan=2000\n",
                 [] { return settings.freq_step; }, 50.0},
        RuleCase{"BmpXsizeHigh", "bmp_xsize=800\n", [] { return double(settings.bmp_xsize); }, 640},
        RuleCase{"BmpXsizeZero", "bmp_xsize=0\n", [] { return double(settings.bmp_xsize); }, 640},
        RuleCase{"BmpXsizeTaken", "bmp_xsize=320\n", [] { return double(settings.bmp_xsize); },
                 320},
        RuleCase{"BmpYsizeMissing", "bmp_xsize=320\n", [] { return double(settings.bmp_ysize); },
                 480},
        RuleCase{"FbreakHiFromFref", "fref=100000\n", [] { return settings.fbreak_hi; }, 42500.0},
        RuleCase{"FbreakHiKey", "fref=100000\nfbreak_hi=30000\n", [] { return settings.fbreak_hi; },
                 30000.0},
        RuleCase{"FifUsed", "f_if=10.7M\n", [] { return double(settings.use_if); }, 1},
        RuleCase{"FifSmall", "f_if=-0.5\n", [] { return double(settings.use_if); }, 0},
        RuleCase{"WaitStatesNegative", "wait_states=-5\n",
                 [] { return double(settings.wait_states); }, 0},
        RuleCase{"WaitStatesHigh", "wait_states=5000\n",
                 [] { return double(settings.wait_states); }, 3000},
        RuleCase{"GencorrReversedMin", "gencorr_min_f=5000\ngencorr_max_f=100\n",
                 [] { return settings.gencorr_min_f; }, 50.0},
        RuleCase{"GencorrReversedMax", "gencorr_min_f=5000\ngencorr_max_f=100\n",
                 [] { return settings.gencorr_max_f; }, 25000.0},
        RuleCase{"GencorrTaken", "gencorr_min_f=100\ngencorr_max_f=5000\n",
                 [] { return settings.gencorr_max_f; }, 5000.0},
        RuleCase{"UnparsableKeepsDefault", "span=wide\n", [] { return settings.span; }, 2000.0},
        RuleCase{"LptBaseHex", "lpt_base=278\n", [] { return double(hw_settings.lpt_base); },
                 0x278}),
    [](const auto &info) { return info.param.name; });

TEST_F(Settings, TextSettings) {
    // A key with nothing after it leaves the default label standing, just as if the line were
    // absent.
    load("ref_label=\n");
    EXPECT_STREQ(settings.ref_label, "dBm");
    EXPECT_STREQ(settings.title, "");
    EXPECT_STREQ(settings.det_cal_fname, "trolmdet.cal");
    EXPECT_STREQ(settings.gen_cal_fname, "trolmgen.zer");
    EXPECT_STREQ(settings.savetrace_fname, "traces.sav");

    // The CR before each line feed must not become part of a value. "dBuV across" has 11
    // characters and loses the last two.
    load("ref_label=dBuV across\r\ntitle=My filter\r\nsavetrace_fname=mine.sav\r\n");
    EXPECT_STREQ(settings.ref_label, "dBuV acro"); // the label row holds 9 characters
    EXPECT_STREQ(settings.title, "My filter");
    EXPECT_STREQ(settings.savetrace_fname, "mine.sav");

    // A second run starts again from the defaults.
    load("");
    EXPECT_STREQ(settings.ref_label, "dBm");
    EXPECT_STREQ(settings.title, "");
}

// Covers the order of the search: the current directory first, then the program directory, and the
// name as given when neither has the file.
TEST_F(Settings, CalibrationFilesAreSearchedInTheProgramDirectory) {
    fs::create_directories("bin");
    write_file("bin/det.cal", "x");
    write_file("bin/gen.zer", "x");
    // The prefix ends in a slash because the file name is put straight behind it.
    std::snprintf(prefix, sizeof prefix, "%s/bin/", dir.c_str());
    load("det_cal=det.cal\ngen_cal=gen.zer\n");
    EXPECT_EQ(std::string(settings.det_cal_fname), dir.string() + "/bin/det.cal");
    EXPECT_EQ(std::string(settings.gen_cal_fname), dir.string() + "/bin/gen.zer");

    // The current directory wins over the program directory.
    write_file("det.cal", "x");
    // bin/det.cal still exists, so both places offer the detector file and the result shows which
    // one wins. The generator file is in neither place: the load still succeeds and keeps the name
    // as written.
    load("det_cal=det.cal\ngen_cal=nowhere.zer\n");
    EXPECT_STREQ(settings.det_cal_fname, "det.cal");
    EXPECT_STREQ(settings.gen_cal_fname, "nowhere.zer");
}

// Unlike the generator file above, the detector file has to exist. The failure comes back as a
// return value with one line on the console, so the caller decides about ending the program.
TEST_F(Settings, MissingDetectorCalibrationIsFatal) {
    write_file("t.set", SETUP_BASE + "det_cal=nowhere.cal\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_settings(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: cannot find 'nowhere.cal'.\n");
}

// Reading the settings touches no hardware: the port search and the port writes come later.
TEST_F(Settings, ReadingTouchesNoPort) {
    // The counter runs on through the whole process, so only the difference across the load says
    // anything.
    const unsigned long before = port_accesses;
    load("lpt_control=5\ndo_PLL=1\n");
    EXPECT_EQ(port_accesses, before);
    EXPECT_EQ(hw_settings.lpt_base, 0); // the port search will give it
}

// The pure reset puts every catalogue row back to its default, whatever a load did.
TEST_F(Settings, ResetRestoresEveryDefault) {
    // Settings are global and may hold what an earlier test loaded, so the baseline is taken after
    // a reset of its own.
    reset_settings();
    std::string before;
    // Joins the values of all catalogue rows in one text. A row added to the catalogue is thereby
    // covered without a change here.
    auto snapshot = [] {
        std::string text;
        char value[PATH_BUF + 64];
        for (size_t k = 0; k < settings_catalogue_size; k++) {
            const Setting &row = settings_catalogue[k];
            // Rows with a text pointer are printed as text, the others through value_of. With 17
            // significant digits two different doubles cannot print alike, so even a tiny
            // deviation shows.
            if (row.t != nullptr)
                std::snprintf(value, sizeof value, "%s;", row.t);
            else
                std::snprintf(value, sizeof value, "%.17g;", value_of(row));
            text += value;
        }
        return text;
    };
    before = snapshot();
    // det_cal names the setup file itself merely because that file exists; a detector file that
    // cannot be found would end the load with an error. The other keys cover numbers, texts, flags
    // and a hardware row.
    load("center=1\ndecades=3\ndBperdiv=0\ntitle=x\nref_label=V\nPLL_U_type=1\nwait_states=9\n"
         "det_cal=t.set\nlpt_base=278\nclassic=1\n");
    // Without this check a load that changed nothing would let the final comparison pass for no
    // reason.
    EXPECT_NE(snapshot(), before);
    reset_settings();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(hw_settings.PLL_N_BITS, 16); // and what is derived from them
}

TEST_F(Settings, WritesTheFourSettingsBack) {
    // The refline line is commented out, so the file has no line for that setting although its
    // value changes below.
    load("center=1\nspan=2\n*refline=3\ntitle=keep\n");
    // These assignments change memory only. The file learns of them in write_back_settings, which
    // writes numbers with six decimals.
    settings_for_tests().center = 10700.0;
    settings_for_tests().span = 50.5;
    settings_for_tests().refline = -3.25;
    testing::internal::CaptureStdout();
    write_back_settings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Only lines that exist are rewritten.
    EXPECT_EQ(read_file("t.set"), SETUP_BASE + "center=10700.000000\nspan=50.500000\n*refline=3\n"
                                               "title=keep\n");
}

// The remote reset: texts come back too, and what a command had written at once is written
// back at exit as restored, so the file keeps what the program shows.
TEST_F(Settings, ARestorePutsBackTextsAndTheExitWritesWhatItChanged) {
    // Four kinds of row: center is written at exit, title and dBperdiv are written as soon as they
    // are entered, and hold is not written by its command at all.
    load("center=1\ntitle=loaded\nhold=max\ndBperdiv=10\n");
    // Has to come after the load and before the first change, because this is the state that the
    // restore goes back to.
    keep_loaded_settings();
    enter_setting(*find_setting("title"), "typed"); // written at once, as its key writes it
    enter_setting(*find_setting("hold"), "min");
    enter_setting(*find_setting("dBperdiv"), "5");
    // hold=max is still in the file although "min" was entered, and center has not been rewritten
    // yet.
    EXPECT_EQ(read_file("t.set"),
              SETUP_BASE + "center=1\ntitle=typed\nhold=max\ndBperdiv=5.000000\n");
    restore_loaded_settings();
    EXPECT_STREQ(settings.title, "loaded");
    EXPECT_STREQ(settings.hold, "max");
    // hold_mode follows from the text, so restoring the text alone would leave the program holding
    // the minimum.
    EXPECT_EQ(settings.hold_mode, HOLD_MAX);
    EXPECT_DOUBLE_EQ(settings.dBperdiv, 10.0);
    // The restore itself is not what the file is checked after; the exit is. dBperdiv=10.000000
    // instead of the loaded 10 shows that the line was written anew, and hold=max stays as it was.
    write_back_settings();
    EXPECT_EQ(read_file("t.set"),
              SETUP_BASE + "center=1.000000\ntitle=loaded\nhold=max\ndBperdiv=10.000000\n");
}

TEST_F(Settings, ReadOnlyModeWritesNothing) {
    // Saving traces is switched on and given a name, so that only the read-only mode can be the
    // reason why no trace file appears.
    load("center=1\ndo_save_traces=1\nsavetrace_fname=tr.sav\n");
    const std::string before = read_file("t.set");
    demo = 1;
    settings_for_tests().center = 5;
    write_settings();
    EXPECT_EQ(read_file("t.set"), before);
    EXPECT_FALSE(fs::exists("tr.sav"));
    // Only t.set may be in the directory. Counting the entries also catches a work file under a
    // name this test does not know.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Program code changes a setting under its row's rule, as a typed value would be taken.
TEST_F(Settings, SetSettingAppliesTheRowsRule) {
    set_setting(&settings.center, 2e9); // clamped
    EXPECT_DOUBLE_EQ(settings.center, MAX_FREQ_KHZ);
    set_setting(&settings.refline, -100.0);
    EXPECT_DOUBLE_EQ(settings.refline, -REFLINE_LIMIT);
    // Gives the refusal below a known value to keep. 0x10000 needs 17 bits; it is neither clamped
    // nor cut down to its low 16 bits.
    set_setting(&hw_settings.lpt_base, 0x378);
    set_setting(&hw_settings.lpt_base, 0x10000); // refused: the value before stays
    EXPECT_EQ(hw_settings.lpt_base, 0x378);
    set_setting(&settings.do_BW, 7); // no rule
    EXPECT_EQ(settings.do_BW, 7);
    set_setting(&hw_settings.PLL_N_BITS, 3); // derived, without a row: nothing taken
    EXPECT_EQ(hw_settings.PLL_N_BITS, 16);
    // This variant bypasses the row's rule, so twice the limit is stored as given.
    set_setting_as_is(&settings.mVoffset, 2 * MV_OFFSET_LIMIT);
    EXPECT_DOUBLE_EQ(settings.mVoffset, 2 * MV_OFFSET_LIMIT);
}

// Saves one changed point, loses it from memory, and gets it back through the file named in the
// setup.
TEST_F(Settings, TracesAreSavedAndReloaded) {
    // The setup has no do_save_traces line, so this also shows that saving is on by default.
    write_file("t.set", "port_driver=none\nsavetrace_fname=tr.sav\n");
    EXPECT_EQ(read_settings(), 0);
    trace_mem[2][5] = 123;
    trace_mem_on[2] = 1;
    write_settings();
    ASSERT_TRUE(fs::exists("tr.sav"));
    // Wiped so that the values found after the reload can only have come from tr.sav.
    trace_mem[2][5] = 0;
    trace_mem_on[2] = 0;
    EXPECT_EQ(read_settings(), 0);
    // Reading the settings does not load the traces. This call comes after it because the file
    // name and the save flag are settings.
    load_trace_memory();
    EXPECT_EQ(trace_mem[2][5], 123);
    EXPECT_EQ(trace_mem_on[2], 1);

    // Without do_save_traces the memory starts empty.
    write_file("t.set", "port_driver=none\nsavetrace_fname=tr.sav\ndo_save_traces=0\n");
    // Memory still holds 123 from the reload and tr.sav still exists, so NO_ROW shows that the
    // memory was really emptied and the file ignored.
    EXPECT_EQ(read_settings(), 0);
    load_trace_memory();
    EXPECT_EQ(trace_mem[2][5], NO_ROW);
}

} // namespace
