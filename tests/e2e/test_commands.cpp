// Whole-program runs of the keyboard commands against the simulator: what the commands
// leave behind in the setup file, the correction file and the trace files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

bool has_line(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class CommandRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_commands_"};
    const std::filesystem::path dir = tmp.path();

    void write_setup(const std::string &extra) {
        write_file(dir / "test.set",
                   std::string("port_driver=sim\n"
                               "sim_access_ns=0\n"
                               "sim_noise_db=0\n"
                               "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                               "center=10000\n"
                               "span=2000\n"
                               "refline=-10\n"
                               "decades=0\n"
                               "do_gencorr=0\n"
                               "gen_cal=gen.zer\n") +
                       extra);
    }

    // Runs the program in the test directory on the setup file with a key script; returns
    // its exit status.
    int run(const std::string &keys) { return run_program(dir, keys); }

    std::string setup() { return read_file(dir / "test.set"); }
};

TEST_F(CommandRuns, CentreTypedIsWrittenAtExit) {
    write_setup("");
    ASSERT_EQ(run("f1M5<Enter><Esc>"), 0) << read_file(dir / "out.txt");
    EXPECT_TRUE(has_line(setup(), "center=1500.000000")) << setup();
}

TEST_F(CommandRuns, ZeroLineCalibrationWritesTheCorrectionFile) {
    write_setup("sim_dut=through\n");
    ASSERT_EQ(run("z-12<Enter><Esc>"), 0) << read_file(dir / "out.txt");
    std::string table = read_file(dir / "gen.zer");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1000);
    EXPECT_TRUE(has_line(setup(), "do_gencorr=1")) << setup();
}

std::vector<int> trace_rows(const std::string &text) {
    std::vector<int> rows;
    std::istringstream in(text);
    for (int row; in >> row;)
        rows.push_back(row);
    return rows;
}

// The zero-line calibration on a through connection: the generator's ripple shows before
// it, and the trace reads flat at the level typed after it (1 dB per division, so one row
// is 0.025 dB).
TEST_F(CommandRuns, ThroughReadsFlatAfterZeroLineCalibration) {
    write_setup("sim_dut=through\ndBperdiv=1\n");
    std::string text = setup();
    text.replace(text.find("center=10000"), 12, "center=11000");
    text.replace(text.find("span=2000"), 9, "span=1000");
    write_file(dir / "test.set", text);
    ASSERT_EQ(run("<F1><passes:2><C-F1>before.trc<Enter>"
                  "<passes:0>z-14<Enter><F1><passes:2><C-F1>after.trc<Enter><Esc>"),
              0)
        << read_file(dir / "out.txt");
    const int zero_row = 50 + 4 * 40; // 4 dB below the reference line
    std::vector<int> before = trace_rows(read_file(dir / "before.trc"));
    std::vector<int> after = trace_rows(read_file(dir / "after.trc"));
    ASSERT_EQ(before.size(), 401u);
    ASSERT_EQ(after.size(), 401u);
    auto [lo, hi] = std::minmax_element(before.begin(), before.end());
    EXPECT_GT(*hi - *lo, 10) << "the uncorrected generator should show its ripple";
    for (int p = 0; p < 401; p++)
        EXPECT_NEAR(after[p], zero_row, 3) << "point " << p;
}

// A correction file that cannot be written must not be announced in the setup file: the
// next start would then apply an empty table.
TEST_F(CommandRuns, CalibrationThatCannotBeKeptIsNotRecorded) {
    write_setup("sim_dut=through\n");
    std::string text = setup();
    text.replace(text.find("gen_cal=gen.zer"), 15, "gen_cal=nodir/gen.zer");
    write_file(dir / "test.set", text);
    ASSERT_EQ(run("z-12<Enter><Esc>"), 0) << read_file(dir / "out.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "nodir"));
    EXPECT_TRUE(has_line(setup(), "do_gencorr=0")) << setup();
}

// The names of the files in the test directory that end in one of the extensions.
std::vector<std::string> files_ending(const std::filesystem::path &dir,
                                      std::initializer_list<const char *> extensions) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        for (const char *ext : extensions)
            if (name.size() > std::strlen(ext) && name.ends_with(ext)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Typing past a full prompt: with the additions the prompt takes 70 characters and refuses
// the rest, which never run as commands (here they would set the attenuator and the dB per
// division); the keys after Enter are commands again. File names are taken as long as
// values. The classic prompt ends by itself when full, as it always did.
TEST_F(CommandRuns, TypingPastAFullPromptRunsNoCommands) {
    const std::string dump = "scan_" + std::string(65, 'x');            // 70 characters
    const std::string dump_typed = dump + "a3_ev.png";                  // 79
    const std::string title = std::string(62, 'T') + " filter ";        // 70
    const std::string title_typed = title + "d2.026xyzw";               // 80
    const std::string trace = "trace_" + std::string(60, 'y') + ".trc"; // 70
    const std::string csv = "levels_" + std::string(59, 'z') + ".csv";  // 70
    write_setup("classic=0\ntitle=old\next_atten=0\ndBperdiv=10\n");
    const std::string keys = "<passes:1>h" + dump_typed + "<Enter>t" + title_typed +
                             "<Enter><F1><passes:2><C-F1>" + trace + "<Enter><F9>" + csv +
                             "<Enter>f1M5<Enter><Esc>";
    ASSERT_EQ(run(keys), 0) << read_file(dir / "out.txt");
    EXPECT_EQ(files_ending(dir, {".bmp", ".png"}), std::vector<std::string>{dump + ".bmp"});
    EXPECT_TRUE(std::filesystem::exists(dir / trace));
    EXPECT_TRUE(std::filesystem::exists(dir / csv));
    const std::string text = setup();
    EXPECT_TRUE(has_line(text, "title=" + title)) << text;
    EXPECT_TRUE(has_line(text, "ext_atten=0")) << text;
    EXPECT_TRUE(has_line(text, "dBperdiv=10")) << text;
    EXPECT_TRUE(has_line(text, "center=1500.000000")) << text;
}

// A save file that cannot be written at exit is reported on the console, the screen being
// closed by then, with the file's name and the reason; the run still ends normally.
TEST_F(CommandRuns, SaveFileThatCannotBeWrittenAtExitIsReported) {
    write_setup("savetrace_fname=/dev/full\ndo_save_traces=1\n");
    ASSERT_EQ(run("<F1><passes:1><Esc>"), 0) << read_file(dir / "out.txt");
    EXPECT_TRUE(
        has_line(read_file(dir / "out.txt"), "Cannot write \"/dev/full\"! No space left on device"))
        << read_file(dir / "out.txt");
    EXPECT_TRUE(has_line(setup(), "center=10000.000000")) << setup();
}

TEST_F(CommandRuns, StoredTraceIsWrittenAndShownAgainAfterRestart) {
    write_setup("savetrace_fname=traces.sav\ndo_save_traces=1\n");
    // Store into slot 1, let two passes record it, write it to a file, end.
    ASSERT_EQ(run("<F1><passes:2><C-F1>t1.trc<Enter><Esc>"), 0) << read_file(dir / "out.txt");
    std::string trace = read_file(dir / "t1.trc");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 401);
    std::string saved = read_file(dir / "traces.sav");
    ASSERT_EQ(saved.size(), 6432u);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], 0);

    // The next run loads slot 1 shown, and reads the text file into slot 2.
    ASSERT_EQ(run("<S-F2>t1.trc<Enter><Esc>"), 0) << read_file(dir / "out.txt");
    saved = read_file(dir / "traces.sav");
    ASSERT_EQ(saved.size(), 6432u);
    EXPECT_EQ(saved[0], 1); // still shown
    EXPECT_EQ(saved[2], 1); // read from the file
    EXPECT_EQ(saved.substr(16, 802), saved.substr(16 + 802, 802));
}

} // namespace
