// Whole-program runs of the start-up: the command line, the messages before the screen
// opens, and what a run leaves in the setup file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string USAGE = "ZIRVO Trolmer v3.22\n\n"
                          "usage: trolmer [set_fname[.set]][/h]\n"
                          " -where 'set_fname' is an ASCII readable configuration file\n"
                          "  (in the current directorory or, in the directory from which\n"
                          "   trolmer.exe has been invoked).\n"
                          " -for information on the configuration file structure, please\n"
                          "  analyse the 'trolmer.set' file that is supplied with the program.\n"
                          " -once the program is running, type '?' to turn on the\n"
                          "  help window with the list of available commands.\n"
                          "\n";

// A quick simulated instrument; the calibration is the sample one.
const std::string SETUP_HEAD = "* test setup\r\n"
                               "port_driver=sim\n"
                               "sim_access_ns=0\n"
                               "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n";

class StartupRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_startup_"};
    const fs::path dir = tmp.path();

    void SetUp() override { fs::create_directory(dir / "run"); }

    // Runs program with args in dir/run, keys from a script; returns the exit status.
    int run(const std::string &args, const std::string &keys = "<passes:1>",
            const std::string &program = TROLMER_BIN) {
        write_file(dir / "keys.txt", keys);
        std::string cmd = "cd '" + (dir / "run").string() + "' && TROLMER_KEYS='" +
                          (dir / "keys.txt").string() + "' timeout 120 '" + program + "' " + args +
                          " >'" + (dir / "out.txt").string() + "' 2>'" +
                          (dir / "err.txt").string() + "'";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The console: everything the program says goes to standard output.
    std::string out() { return read_file(dir / "out.txt"); }
    std::string err() { return read_file(dir / "err.txt"); }
    fs::path at(const std::string &name) { return dir / "run" / name; }
};

TEST_F(StartupRuns, HelpPrintsTheUsage) {
    EXPECT_EQ(run("cfg /h"), 0);
    EXPECT_EQ(out(), USAGE);
}

TEST_F(StartupRuns, MissingSetupFileEndsTheRun) {
    EXPECT_EQ(run("nothere"), 3);
    std::string bin_dir = fs::path(TROLMER_BIN).parent_path().string() + "/";
    EXPECT_EQ(out(), "Setup file: '" + bin_dir +
                         "nothere.set'\n"
                         "Fatal error: setup file 'nothere.set' not found.\n");
    EXPECT_TRUE(fs::is_empty(dir / "run"));
}

// A path is never a switch: it is a setup file name, and a missing one ends the run.
TEST_F(StartupRuns, PathsAreSetupFileNames) {
    for (const std::string name : {"/srv/lab/typo.set", "/home/me/lab.set", "/data/lab"}) {
        const std::string set = name.find(".set") == std::string::npos ? name + ".set" : name;
        EXPECT_EQ(run(name), 3) << name;
        EXPECT_NE(out().find("Fatal error: setup file '" + set + "' not found."), std::string::npos)
            << out();
    }
    EXPECT_TRUE(fs::is_empty(dir / "run"));
}

// The lines of a port log.
std::vector<std::string> log_lines(const std::string &log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Lines from .. to (not included) that begin with prefix.
long count_of(const std::vector<std::string> &lines, size_t from, size_t to, const char *prefix) {
    return std::count_if(lines.begin() + from, lines.begin() + to,
                         [&](const std::string &line) { return line.rfind(prefix, 0) == 0; });
}

// The port search, logged: a probe at 0x3BC where nothing answers and one at 0x378 where
// the simulator does, each a data read, 34 writes and 12 status reads.
constexpr size_t SEARCH_LINES = 2 * 47;
constexpr long PROBE_WRITES = 34;

// A calibration the program cannot start without ends the run with status 3, after the
// port search: the port log holds the search and is complete.
TEST_F(StartupRuns, CalibrationErrorsEndWithStatus3AfterThePortSearch) {
    struct Case {
        const char *det_cal_line;
        const char *message;
        size_t log_lines; // 0: more than the search
    };
    write_file(at("bad.cal"), "garbage\n");
    for (const Case &c :
         {Case{"det_cal=nowhere.cal", "ERROR: cannot find 'nowhere.cal'.", SEARCH_LINES},
          Case{"det_cal=bad.cal", "ERROR: invalid header in calibration data:", 0}}) {
        write_file(at("t.set"),
                   std::string("port_driver=sim\nsim_access_ns=0\nport_log=port.log\n") +
                       c.det_cal_line + "\n");
        EXPECT_EQ(run("t"), 3) << c.det_cal_line;
        EXPECT_NE(out().find(c.message), std::string::npos) << out();
        const std::vector<std::string> lines = log_lines(read_file(at("port.log")));
        ASSERT_GE(lines.size(), SEARCH_LINES) << c.det_cal_line;
        EXPECT_EQ(count_of(lines, 0, SEARCH_LINES, "R 3BC"), 1);
        EXPECT_EQ(count_of(lines, 0, SEARCH_LINES, "R 378"), 1);
        // Found, the calibration is read after the control lines are set.
        if (c.log_lines != 0) {
            EXPECT_EQ(lines.size(), c.log_lines);
        } else {
            EXPECT_EQ(lines.at(SEARCH_LINES), "W 37A 0B");
        }
        fs::remove(at("port.log"));
    }
}

struct ProbeCase {
    const char *setup;
    long conversion_writes; // of each conversion of the sweep
};

class ProbeRuns : public StartupRuns, public ::testing::WithParamInterface<ProbeCase> {};

// The search's probes run before wait_states is read: never an idle tail, whatever the
// setup file says, while the sweep's conversions carry it.
TEST_P(ProbeRuns, SearchProbesHaveNoIdleTail) {
    write_file(at("t.set"),
               SETUP_HEAD + "port_log=port.log\ndo_save_traces=0\n" + GetParam().setup);
    ASSERT_EQ(run("t"), 0) << out();
    const std::vector<std::string> lines = log_lines(read_file(at("port.log")));
    const size_t control = std::find(lines.begin(), lines.end(), "W 37A 0B") - lines.begin();
    ASSERT_EQ(control, SEARCH_LINES);
    EXPECT_EQ(count_of(lines, 0, control, "W "), 2 * PROBE_WRITES);
    // The sweep's conversions: from a data read to the next, those that read the status.
    std::set<long> conversion_writes;
    size_t start = control + 1;
    for (size_t i = start + 1; i <= lines.size(); i++) {
        if (i < lines.size() && lines[i].rfind("R 378 ", 0) != 0) continue;
        if (count_of(lines, start, i, "R 379 ") > 0)
            conversion_writes.insert(count_of(lines, start, i, "W "));
        start = i;
    }
    EXPECT_EQ(conversion_writes, std::set<long>{GetParam().conversion_writes});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeRuns,
    ::testing::Values(ProbeCase{"", PROBE_WRITES}, ProbeCase{"wait_states=2\n", PROBE_WRITES + 75},
                      ProbeCase{"wait_states=1\nAD_idle_cycles=10\n", PROBE_WRITES + 10}));

struct ConsoleCase {
    const char *name;
    const char *args;
    const char *setup; // of t.set
    const char *keys;
    int status;
    const char *message;
};

class ConsoleRuns : public StartupRuns, public ::testing::WithParamInterface<ConsoleCase> {};

// The console is one stream: every start-up message on standard output, in order, and
// nothing on standard error.
TEST_P(ConsoleRuns, OneStreamForEveryStartUpMessage) {
    const ConsoleCase &c = GetParam();
    write_file(at("t.set"), c.setup);
    EXPECT_EQ(run(c.args, c.keys), c.status) << out();
    EXPECT_NE(out().find(c.message), std::string::npos) << out();
    EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleRuns,
    ::testing::Values(
        // Refused before the calibration is looked for.
        ConsoleCase{"unknown_driver", "t", "port_driver=bogus\ndet_cal=nowhere.cal\n", "<passes:1>",
                    2, "Unknown port_driver \"bogus\": use sim, ppdev, direct, none or ftdi.\n"},
        ConsoleCase{"missing_calibration", "t", "port_driver=none\ndet_cal=nowhere.cal\n",
                    "<passes:1>", 3, "ERROR: cannot find 'nowhere.cal'.\n"},
        ConsoleCase{"missing_setup", "nothere", "", "<passes:1>", 3,
                    "Fatal error: setup file 'nothere.set' not found.\n"},
        ConsoleCase{"bad_key_script", "t", "", "<Bogus>", 2, "unknown token \"<Bogus>\""},
        ConsoleCase{"missing_mask", "t",
                    "port_driver=none\nlimit_file=missing.msk\n"
                    "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n",
                    "<passes:1>", 3, "missing.msk"},
        ConsoleCase{
            "port_log_refused", "t",
            "port_driver=none\nport_log=/nonexistent/port.log\ndo_save_traces=0\n"
            "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n",
            "<passes:1>", 0,
            "Port log off: cannot write \"/nonexistent/port.log\"! No such file or directory\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StartupRuns, DashHelpPrintsTheUsage) {
    for (const char *option : {"-h", "--help"}) {
        EXPECT_EQ(run(option), 0);
        EXPECT_EQ(out(), USAGE);
    }
}

TEST_F(StartupRuns, BadKeyScriptIsRefusedFirst) {
    write_file(at("t.set"), SETUP_HEAD);
    EXPECT_EQ(run("t.set", "<passes:1><Bogus>"), 2);
    EXPECT_NE(out().find("Bogus"), std::string::npos) << out();
    EXPECT_EQ(out().find("Loading setup data"), std::string::npos) << out();
}

TEST_F(StartupRuns, NoScreenEndsWithStatus1AndWritesNothing) {
    const std::string setup = SETUP_HEAD + "center=5000\n";
    write_file(at("t.set"), setup);
    // Neither a key script nor a display: the window cannot open.
    std::string cmd = "cd '" + (dir / "run").string() +
                      "' && env -u TROLMER_KEYS -u DISPLAY -u WAYLAND_DISPLAY timeout 120 '" +
                      TROLMER_BIN + "' t.set >'" + (dir / "out.txt").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << out();
    EXPECT_EQ(read_file(at("t.set")), setup);
    EXPECT_FALSE(fs::exists(at("traces.sav")));
}

TEST_F(StartupRuns, ExitWritesTheFourSettingsBack) {
    write_file(at("t.set"), SETUP_HEAD + "center=10.7M\r\n"
                                         "span=50\n"
                                         "*refline=5\n"
                                         "refline=-20\n"
                                         "decades=0\n"
                                         "title=kept\r\n");
    EXPECT_EQ(run("t", "<passes:2><Esc>"), 0) << out();
    EXPECT_EQ(read_file(at("t.set")), SETUP_HEAD + "center=10700.000000\r\n"
                                                   "span=50.000000\n"
                                                   "*refline=5\n"
                                                   "refline=-20.000000\n"
                                                   "decades=0.000000\n"
                                                   "title=kept\r\n");
    EXPECT_EQ(out().rfind("Loading setup data from: 't.set'\n", 0), 0u) << out();
    EXPECT_FALSE(fs::exists(at("trolmer.wrk")));
    EXPECT_TRUE(fs::exists(at("traces.sav")));
}

TEST_F(StartupRuns, ReadOnlyModeWritesNothing) {
    const std::string setup = SETUP_HEAD + "center=5000\nspan=100\nrefline=-20\ndecades=0\n";
    write_file(at("lab.dmo"), setup);
    EXPECT_EQ(run("other /dlab", "<passes:1>f1M<Enter><passes:1><Esc>"), 0) << out();
    EXPECT_EQ(read_file(at("lab.dmo")), setup);
    EXPECT_FALSE(fs::exists(at("trolmer.wrk")));
    EXPECT_FALSE(fs::exists(at("traces.sav")));
}

TEST_F(StartupRuns, SetupFileNamedAfterTheProgramInItsDirectory) {
    fs::create_directory(dir / "bin");
    fs::copy_file(TROLMER_BIN, dir / "bin" / "swp");
    fs::copy_file(TROLMER_SOURCE_DIR "/examples/trolmdet.cal", dir / "bin" / "trolmdet.cal");
    // The calibration file is found in the program's directory too.
    write_file(dir / "bin" / "swp.set", "port_driver=sim\nsim_access_ns=0\n"
                                        "det_cal=trolmdet.cal\ndo_save_traces=0\ncenter=5000\n");
    EXPECT_EQ(run("", "<passes:1>", (dir / "bin" / "swp").string()), 0) << out();
    EXPECT_EQ(
        out().rfind("Loading setup data from: '" + (dir / "bin" / "swp.set").string() + "'\n", 0),
        0u)
        << out();
    EXPECT_EQ(read_file(dir / "bin" / "swp.set"),
              "port_driver=sim\nsim_access_ns=0\n"
              "det_cal=trolmdet.cal\ndo_save_traces=0\ncenter=5000.000000\n");
}

TEST_F(StartupRuns, SampleSetupRuns) {
    // A copy of the sample next to the binary, read-only, so that it stays as it is; its
    // calibration is found in the program's directory.
    const fs::path sample = fs::path(TROLMER_BIN).parent_path() / "trolmer.set";
    ASSERT_TRUE(fs::exists(sample));
    const std::string before = read_file(sample);
    fs::copy_file(sample, at("sample.dmo"));
    EXPECT_EQ(run("/dsample", "<passes:1>b<passes:1><Esc>"), 0) << out();
    EXPECT_NE(out().find("lines read."), std::string::npos) << out();
    EXPECT_EQ(read_file(at("sample.dmo")), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "run"), fs::directory_iterator()), 1);
}

} // namespace
