// Whole-program runs through the ppdev backend on the fake kernel printer port (a preloaded
// library answering the ppdev calls from the instrument simulator): the same port log and
// the same levels as the simulator backend, and every ppdev failure reported on the
// console before the screen opens, the run going on with an absent port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

class PpdevRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_ppdev_"};
    const fs::path dir = tmp.path();

    void SetUp() override { fs::create_directory(dir / "parport"); }

    // The kernel's list: parportN with its base-addr text (nullptr: no base-addr file).
    void list_port(int number, const char *base_addr) {
        const fs::path port = dir / "parport" / ("parport" + std::to_string(number));
        fs::create_directory(port);
        if (base_addr != nullptr) write_file(port / "base-addr", base_addr);
    }

    void write_setup(const std::string &name, const std::string &driver) {
        write_file(dir / name, "port_driver=" + driver +
                                   "\nsim_access_ns=0\n"
                                   "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                   "port_log=" +
                                   (dir / (driver + ".log")).string() +
                                   "\nsavetrace_fname=" + (dir / (driver + ".sav")).string() +
                                   "\ndo_save_traces=1\ncenter=10700\nspan=2000\n");
    }

    // Runs the program on setup with the fake port preloaded; env adds its settings.
    int run(const std::string &setup, const std::string &env = "") {
        write_file(dir / "keys.txt", "<F1><passes:2><Esc>");
        const std::string cmd =
            "cd '" + dir.string() + "' && TROLMER_KEYS=keys.txt " +
            "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" TROLMER_FAKE_PARPORT "' "
            "TROLMER_FAKE_PARPORT_LIST='" +
            (dir / "parport").string() + "' TROLMER_FAKE_PARPORT_SETUP='" + (dir / setup).string() +
            "' " + env + " timeout 120 '" TROLMER_BIN "' " + setup + " >out.txt 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out() { return read_file(dir / "out.txt"); }
};

TEST_F(PpdevRuns, GivesTheSamePortLogAndLevelsAsTheSimulator) {
    list_port(0, "888\t1912\n"); // 0x378 and its upper range, as the kernel writes them
    write_setup("sim.set", "sim");
    write_setup("ppdev.set", "ppdev");
    ASSERT_EQ(run("sim.set"), 0) << out();
    ASSERT_EQ(run("ppdev.set"), 0) << out();
    EXPECT_EQ(out().find("Cannot"), std::string::npos) << out();
    const std::string sim_log = read_file(dir / "sim.log");
    const std::string ppdev_log = read_file(dir / "ppdev.log");
    ASSERT_GT(sim_log.size(), 100000u);
    EXPECT_TRUE(sim_log == ppdev_log) << "the port logs differ";
    const std::string sim_traces = read_file(dir / "sim.sav");
    ASSERT_FALSE(sim_traces.empty());
    EXPECT_TRUE(sim_traces == read_file(dir / "ppdev.sav")) << "the stored levels differ";
}

struct FailureCase {
    const char *name;
    const char *base_addr; // of parport0; nullptr for a port without one
    const char *env;
    const char *console;
};

class PpdevFailure : public PpdevRuns, public ::testing::WithParamInterface<FailureCase> {};

// Each failure has its line on the console, and the run goes on with an absent port: the
// port search finds nothing and every read of the port is 0xFF.
TEST_P(PpdevFailure, IsReportedAndTheRunGoesOn) {
    const FailureCase &c = GetParam();
    if (std::string(c.name) != "no_driver") list_port(0, c.base_addr);
    if (std::string(c.name) == "no_driver") fs::remove_all(dir / "parport");
    write_setup("ppdev.set", "ppdev");
    ASSERT_EQ(run("ppdev.set", c.env), 0) << out();
    EXPECT_THAT(out(), ::testing::StartsWith("Loading setup data from"));
    EXPECT_THAT(out(), ::testing::HasSubstr(c.console));
    // The line comes before the calibration is loaded, while only the console shows it.
    EXPECT_LT(out().find(c.console), out().find("loading detector calibration"));
    const std::string log = read_file(dir / "ppdev.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("R 379 7F"), std::string::npos); // no instrument answered
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PpdevFailure,
    ::testing::Values(
        FailureCase{"no_permission", "888\t1912\n", "TROLMER_FAKE_PARPORT_OPEN=EACCES",
                    "Cannot open /dev/parport0 (Permission denied): add yourself to the lp "
                    "group (then log in again); it reads as absent.\n"},
        FailureCase{"no_module", "888\t1912\n", "TROLMER_FAKE_PARPORT_OPEN=ENOENT",
                    "Cannot open /dev/parport0 (No such file or directory): load the ppdev "
                    "module (modprobe ppdev); it reads as absent.\n"},
        FailureCase{"busy", "888\t1912\n", "TROLMER_FAKE_PARPORT_CLAIM=EBUSY",
                    "Cannot claim /dev/parport0 (Device or resource busy): another program "
                    "holds the port; close it; it reads as absent.\n"},
        FailureCase{"claim_refused", "888\t1912\n", "TROLMER_FAKE_PARPORT_CLAIM=EACCES",
                    "Cannot claim /dev/parport0 (Permission denied): add yourself to the lp "
                    "group (then log in again); it reads as absent.\n"},
        FailureCase{"no_base_address", nullptr, "",
                    "No base address for /dev/parport0; it reads as absent.\n"},
        FailureCase{"no_driver", nullptr, "",
                    "No printer port is known to the kernel (/proc/sys/dev/parport is "
                    "missing): load the parport_pc and ppdev modules; the port reads as "
                    "absent.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PpdevRuns, AnEmptyListIsReported) {
    write_setup("ppdev.set", "ppdev");
    ASSERT_EQ(run("ppdev.set"), 0) << out();
    EXPECT_THAT(out(), ::testing::HasSubstr("No printer port is known to the kernel: load the "
                                            "parport_pc and ppdev modules; the port reads as "
                                            "absent.\n"));
}

// The port is set up before anything can end the start: a calibration found nowhere ends
// it after the device's line.
TEST_F(PpdevRuns, DeviceLineComesBeforeAFatalCalibrationError) {
    write_file(dir / "ppdev.set", "port_driver=ppdev\ndet_cal=nowhere.cal\n");
    ASSERT_EQ(run("ppdev.set"), 3) << out();
    const std::string line = "No printer port is known to the kernel: load the parport_pc and "
                             "ppdev modules; the port reads as absent.\n";
    ASSERT_THAT(out(), ::testing::HasSubstr(line));
    EXPECT_LT(out().find(line), out().find("ERROR: cannot find 'nowhere.cal'."));
}

} // namespace
