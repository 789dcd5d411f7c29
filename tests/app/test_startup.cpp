// The command line: which setup file a run uses, the switches, and names that do not fit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "hw/port.h"
#include "setup/exit_status.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/test_names.h"

namespace fs = std::filesystem;

namespace {

// What one call of check_args gave back: its return value and all it printed to stdout meanwhile.
struct Result {
    int status;
    std::string out;
};

// Gives each test two sibling directories, bin for the program and run as the working directory,
// so a setup file found beside the program can be told from one found where the user stands.
// check_args leaves its answers in the globals demo, prefix and SET_FNAME, which the tests read
// after run().
class CheckArgs : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_check_args_"};
    // Initialised from tmp, so it must stay declared after it: members are built in declaration
    // order.
    const fs::path dir = tmp.path();
    fs::path old_cwd;
    std::string bin; // the program's directory, with its trailing '/'

    void SetUp() override {
        old_cwd = fs::current_path();
        fs::create_directory(dir / "bin");
        fs::create_directory(dir / "run");
        fs::current_path(dir / "run");
        bin = (dir / "bin").string() + "/";
        reset();
    }

    void TearDown() override {
        // The working directory belongs to the whole process, so without this the next test would
        // start inside this one's directory.
        fs::current_path(old_cwd);
        reset();
    }

    // Clears the globals check_args writes. It runs before and after each test, since they outlive
    // the fixture and a leftover name or demo flag could satisfy a later check.
    static void reset() {
        demo = 0;
        prefix[0] = '\0';
        SET_FNAME[0] = '\0';
    }

    // Calls check_args as main would. args is taken by value because argv holds writable pointers
    // into its strings, which have to stay alive and unmoved until the call returns.
    Result run(std::vector<std::string> args) {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // argv ends in a null pointer as the language promises main, but argc is taken from args
        // and does not count it.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int status = check_args(static_cast<int>(args.size()), argv.data());
        return {status, testing::internal::GetCapturedStdout()};
    }

    // Only the text of this path matters, as the fixture creates no such file: its directory is
    // the second place searched and its stem gives the default name trolmer.set.
    std::string program() { return bin + "trolmer.exe"; }
};

// The two lines expected when the search fails: path is the place tried last, name the file name
// after any extension was added, without a directory.
std::string not_found(const std::string &path, const std::string &name) {
    return "Setup file: '" + path + "'\nFatal error: setup file '" + name + "' not found.\n";
}

std::string loading(const std::string &name) {
    return "Loading setup data from: '" + name + "'\n";
}

struct NameCase {
    std::string arguments; // blank separated
    std::string candidate;
};

class CandidateName : public CheckArgs, public ::testing::WithParamInterface<NameCase> {};

// No setup file exists in either directory, so each case must fail, and the failure message
// reveals which name was derived from the arguments.
TEST_P(CandidateName, IsLookedForAndNamed) {
    std::vector<std::string> args = {program()};
    std::string a = GetParam().arguments;
    // Splits at single blanks: "cfg /x" gives "cfg" and "/x", while an empty string gives no
    // argument at all and so tests the default name. After the last word, start becomes size + 1
    // and ends the loop.
    for (size_t start = 0; start < a.size();) {
        size_t end = a.find(' ', start);
        if (end == std::string::npos) end = a.size();
        args.push_back(a.substr(start, end - start));
        start = end + 1;
    }
    Result r = run(args);
    EXPECT_EQ(r.status, EXIT_FATAL_STARTUP);
    EXPECT_EQ(r.out, not_found(bin + GetParam().candidate, GetParam().candidate));
    EXPECT_EQ(demo, 0);
}

// A name without a dot gets .set, but "../cfg" holds dots and stays as it is. Of two names the
// last counts, and the unknown switch "/x" or a lone "/" leaves the name before it in force.
INSTANTIATE_TEST_SUITE_P(Cases, CandidateName,
                         ::testing::Values(NameCase{"", "trolmer.set"}, NameCase{"cfg", "cfg.set"},
                                           NameCase{"cfg.ini", "cfg.ini"},
                                           NameCase{"../cfg", "../cfg"}, NameCase{"a b", "b.set"},
                                           NameCase{"cfg /x", "cfg.set"},
                                           NameCase{"cfg /", "cfg.set"}),
                         [](const auto &info) {
                             return case_name(info.index, info.param.arguments);
                         });

TEST_F(CheckArgs, CurrentDirectoryThenProgramDirectory) {
    write_file(bin + "trolmer.set", "");
    Result r = run({program()});
    EXPECT_EQ(r.status, ARGS_GO_ON);
    EXPECT_EQ(std::string(prefix), bin);
    EXPECT_EQ(std::string(SET_FNAME), bin + "trolmer.set");
    EXPECT_EQ(r.out, loading(bin + "trolmer.set"));

    // The copy in bin is still there, so this shows that the working directory goes first; the
    // name is then kept without a directory.
    write_file("trolmer.set", "");
    r = run({program()});
    EXPECT_EQ(r.status, ARGS_GO_ON);
    EXPECT_STREQ(SET_FNAME, "trolmer.set");
    EXPECT_EQ(r.out, loading("trolmer.set"));
}

// The directory cfg.set stands where the search looks first. Passing over it, not merely finding
// that the name exists, is what leads on to the regular file in bin.
TEST_F(CheckArgs, DirectoryIsNoSetupFile) {
    fs::create_directory("cfg.set");
    write_file(bin + "cfg.set", "");
    Result r = run({program(), "cfg"});
    EXPECT_EQ(r.status, ARGS_GO_ON);
    EXPECT_EQ(std::string(SET_FNAME), bin + "cfg.set");
}

// "cfg" names no existing file and "/dlab" would turn on demo, so an exit status of 0 with demo
// still 0 shows that neither was acted on.
TEST_F(CheckArgs, HelpEndsAtOnceWhateverFollows) {
    for (const char *sw : {"/h", "/H", "/?"}) {
        Result r = run({program(), "cfg", sw, "/dlab"});
        EXPECT_EQ(r.status, 0) << sw;
        // rfind with position 0 can match only at the very start, so this tests a prefix and
        // leaves the rest of the help to UsageText.
        EXPECT_EQ(r.out.rfind("ZIRVO Trolmer v3.22\n\nusage: trolmer [set_fname[.set]][/h]\n", 0),
                  0u)
            << r.out;
        EXPECT_EQ(r.out.find("Loading"), std::string::npos);
        EXPECT_EQ(demo, 0);
    }
}

// Comparing the whole output also shows that the later "/h" added no help text.
TEST_F(CheckArgs, VersionEndsAtOnceWhateverFollows) {
    Result r = run({program(), "cfg", "--version", "/dlab", "/h"});
    EXPECT_EQ(r.status, EXIT_NORMAL);
    EXPECT_EQ(r.out, "trolmer 3.22\n");
    EXPECT_EQ(demo, 0);
}

// The text is compared character for character, so any change to the wording or spacing in
// cmd_help has to be made here too.
TEST_F(CheckArgs, UsageText) {
    testing::internal::CaptureStdout();
    cmd_help();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZIRVO Trolmer v3.22\n\n"
              "usage: trolmer [set_fname[.set]][/h]\n"
              " -where 'set_fname' is an ASCII readable configuration file\n"
              "  (in the current directorory or, in the directory from which\n"
              "   trolmer.exe has been invoked).\n"
              " -for information on the configuration file structure, please\n"
              "  analyse the 'trolmer.set' file that is supplied with the program.\n"
              " -once the program is running, type '?' to turn on the\n"
              "  help window with the list of available commands.\n"
              "\n");
}

struct DemoCase {
    std::string argument;
    std::string setup;
};

class DemoSwitch : public CheckArgs, public ::testing::WithParamInterface<DemoCase> {};

// The demo switch wins over plain names on both sides of it, "plain" before and "other" after.
TEST_P(DemoSwitch, TakesTheNameUnsearched) {
    // A search would find this file and put bin in front of the name; the bare "lab.dmo" expected
    // below shows that none was made. "show.cfg" goes further: it exists nowhere and the run still
    // goes on.
    write_file(bin + "lab.dmo", "");
    Result r = run({program(), "plain", GetParam().argument, "other"});
    EXPECT_EQ(r.status, ARGS_GO_ON);
    EXPECT_EQ(demo, 1);
    EXPECT_EQ(std::string(SET_FNAME), GetParam().setup);
    EXPECT_EQ(r.out, loading(GetParam().setup));
}

// .dmo is added only where the name has no extension, so "show.cfg" keeps its own and a bare "/d"
// leaves just ".dmo".
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoSwitch,
    ::testing::Values(DemoCase{"/dlab", "lab.dmo"}, DemoCase{"/Dlab", "lab.dmo"},
                      DemoCase{"/dshow.cfg", "show.cfg"}, DemoCase{"/d", ".dmo"}),
    [](const auto &info) { return case_name(info.index, info.param.argument); });

// Only the last extension is replaced, so "my.prog.bin" gives "my.prog.set". The leading dot of
// ".hidden" starts no extension, and .set is appended to the whole name.
TEST_F(CheckArgs, DefaultNameFollowsTheProgramName) {
    struct Case {
        std::string program;
        std::string name;
    } cases[] = {
        {"trolmer", "trolmer.set"}, {"my.prog.bin", "my.prog.set"}, {".hidden", ".hidden.set"}};
    for (const Case &c : cases) {
        Result r = run({bin + c.program});
        EXPECT_EQ(r.out, not_found(bin + c.name, c.name)) << c.program;
    }
}

// With no '/' in argv[0] the directory comes from the running binary, while the name still comes
// from argv[0].
TEST_F(CheckArgs, ProgramWithoutDirectoryUsesTheRunningBinary) {
    Result r = run({"swp"});
    EXPECT_EQ(r.status, EXIT_FATAL_STARTUP);
    char exe[PATH_MAX] = "";
    // readlink writes no terminating null; the zero-filled array and the byte held back from the
    // size supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string exe_dir = fs::path(exe).parent_path().string() + "/";
    EXPECT_EQ(std::string(prefix), exe_dir);
    EXPECT_EQ(r.out, not_found(exe_dir + "swp.set", "swp.set"));

    // No argv[0] at all: the running binary gives the name too.
    std::vector<char *> argv = {nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_args(0, argv.data()), EXIT_FATAL_STARTUP);
    std::string name = fs::path(exe).stem().string() + ".set";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), not_found(exe_dir + name, name));
}

// Switches begin with '/' as absolute paths do, so the file has to exist before the call for its
// path to be taken as a name.
TEST_F(CheckArgs, AbsolutePathOfAnExistingFileIsAName) {
    const std::string path = (dir / "abs.set").string();
    write_file(path, "");
    Result r = run({program(), path});
    EXPECT_EQ(r.status, ARGS_GO_ON);
    EXPECT_EQ(std::string(SET_FNAME), path);
    EXPECT_EQ(demo, 0);
}

// A cut name could point to a different file, so a length that does not fit ends the run with
// EXIT_USAGE, for a plain name and for one behind "/d" alike.
TEST_F(CheckArgs, OverlongNamesAreRefusedNotCut) {
    const std::string huge(5000, 'n');
    Result r = run({program(), huge});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.out, "Fatal error: setup file name too long.\n");

    r = run({program(), "/d" + huge});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.out, "Fatal error: setup file name too long.\n");

    // A later argument replaces the long one; the last one counts.
    demo = 0;
    write_file("cfg.set", "");
    r = run({program(), huge, "cfg"});
    EXPECT_EQ(r.status, ARGS_GO_ON);
    EXPECT_STREQ(SET_FNAME, "cfg.set");

    // A name that fits alone but not behind the program directory is only looked for here.
    const std::string near(4090, 'n');
    // The name has 4090 + 4 = 4094 characters, just under Linux's PATH_MAX of 4096, and bin in
    // front takes it over. The result is an ordinary "not found", with the full path still printed
    // uncut.
    r = run({program(), near + ".set"});
    EXPECT_EQ(r.status, EXIT_FATAL_STARTUP);
    EXPECT_EQ(r.out, not_found(bin + near + ".set", near + ".set"));
}

// Only the directory is replaced by that of the running binary; the last part of the long path,
// "nosuchprog", still gives the default name.
TEST_F(CheckArgs, OverlongProgramPathFallsBackToTheRunningBinary) {
    const std::string deep = "/" + std::string(5000, 'd') + "/nosuchprog";
    Result r = run({deep});
    char exe[PATH_MAX] = "";
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string exe_dir = fs::path(exe).parent_path().string() + "/";
    EXPECT_EQ(std::string(prefix), exe_dir);
    EXPECT_EQ(r.out, not_found(exe_dir + "nosuchprog.set", "nosuchprog.set"));
}

// The settings and the instrument as start-up brings them up, on a port where nothing
// answers: the search probes all three bases, 47 accesses each (a data read, 34 writes,
// 12 status reads), and the control register takes one write.
constexpr unsigned long SEARCH_ACCESSES = 3 * 47;
constexpr unsigned long CONTROL_ACCESSES = 1;

struct SequenceCase {
    const char *setup;
    int status;
    unsigned long accesses; // port accesses until the start goes on or ends
    const char *console;    // a line it prints, or ""
};

// Adds the clean-up for tests that go past the command line and bring up settings and a port, both
// of which are shared by the whole process.
class Sequence : public CheckArgs {
  protected:
    void TearDown() override {
        port_close();
        reset_settings();
        // The override replaces the base version, so it has to be called here or the working
        // directory and the globals would stay changed.
        CheckArgs::TearDown();
    }
};

class StartupSequence : public Sequence, public ::testing::WithParamInterface<SequenceCase> {};

// The port search runs before any other key is read: its probes never carry the idle
// tail of wait_states, and a start that ends at a later key has searched all the same.
TEST_P(StartupSequence, SearchesThePortFirst) {
    const SequenceCase &c = GetParam();
    write_file("t.set", c.setup);
    // Stands in for check_args, which would have chosen the name; it is relative to run, the
    // working directory set in SetUp.
    std::snprintf(SET_FNAME, PATH_BUF, "%s", "t.set");
    // The counter runs on through the process, so only the difference belongs to this start.
    const unsigned long before = port_accesses;
    testing::internal::CaptureStdout();
    const int status = read_setup_and_instrument();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << out;
    EXPECT_EQ(port_accesses - before, c.accesses);
    // An empty console text is found in any output, so those cases check nothing here.
    EXPECT_NE(out.find(c.console), std::string::npos) << out;
}

// A start that succeeds makes 141 + 1 = 142 accesses, and wait_states with AD_idle_cycles adds
// none. The missing det_cal file ends the start after the search but before the control write, at
// 141. An unknown port_driver ends it before any access, ahead of the equally bad det_cal.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupSequence,
    ::testing::Values(SequenceCase{"port_driver=none\n", 0, SEARCH_ACCESSES + CONTROL_ACCESSES, ""},
                      SequenceCase{"port_driver=none\nwait_states=2\nAD_idle_cycles=75\n", 0,
                                   SEARCH_ACCESSES + CONTROL_ACCESSES, ""},
                      SequenceCase{"port_driver=none\ndet_cal=nope.cal\n", EXIT_FATAL_STARTUP,
                                   SEARCH_ACCESSES, "ERROR: cannot find 'nope.cal'.\n"},
                      SequenceCase{"port_driver=bogus\ndet_cal=nope.cal\n", EXIT_USAGE, 0,
                                   "Unknown port_driver \"bogus\""}),
    [](const auto &info) { return case_name(info.index, info.param.setup); });

// The search finds no port with this driver, so the base can only come from the file, where 3BC is
// read as hexadecimal.
TEST_F(Sequence, SetupFilePortWinsOverTheSearch) {
    write_file("t.set", "port_driver=none\nwait_states=2\nlpt_base=3BC\n");
    std::snprintf(SET_FNAME, PATH_BUF, "%s", "t.set");
    ASSERT_EQ(read_setup_and_instrument(), 0);
    EXPECT_EQ(hw_settings.lpt_base, 0x3BC);
    EXPECT_EQ(settings.wait_states, 2);
}

} // namespace
