// Whole-program runs through the USB bridge on the chip model: the same port log, dumps,
// stored levels and CSV as the simulator backend; a chip unplugged mid-sweep ends the run
// with everything saved; a chip that cannot be found leaves an absent port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/e2e/program_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// The simulator with its noise on, so that the noise draws must line up as well.
const std::string COMMON_SETUP =
    "sim_access_ns=0\ncolor_bmp=1\ndet_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
    "center=10700\nspan=2000\nrefline=0\ndo_save_traces=1\nsavetrace_fname=traces.sav\n";

std::string setup_for(const std::string &driver) {
    return "port_driver=" + driver + "\nftdi_device=model\n" + COMMON_SETUP;
}

// A file's text without its lines starting with prefix.
std::string without_lines(const std::string &text, const std::string &prefix) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) != 0) out += line + "\n";
    return out;
}

struct SameRunCase {
    const char *name;
    const char *setup;
    const char *keys;
    const char *files[4];
};

// A stored trace, the analysis panel and both sweeps (the PLL's long settling too), then
// the additions' CSV of the levels (their status line names the backend, so their dumps
// differ there).
const SameRunCase SAME_RUNS[] = {
    {"plain",
     "classic=1\nport_log=port.log\n",
     "<passes:1><F1><passes:1>r-10<Enter><passes:1>b<passes:1>hlin<Enter>l2<Enter><passes:1>"
     "hlog<Enter>",
     {"port.log", "lin.bmp", "log.bmp", "traces.sav"}},
    {"pll",
     "classic=1\nport_log=port.log\nwide_dots=1\ntrace_labels=1\ndo_PLL=1\nskip_points=2\n",
     "<passes:1><F2><passes:1>k3<Enter><passes:1>b<passes:1>hlin<Enter>",
     {"port.log", "lin.bmp", "traces.sav", nullptr}},
    {"additions",
     "port_log=port.log\nwait_states=2\n",
     "<passes:2><F9>levels<Enter>",
     {"port.log", "levels.csv", "traces.sav", nullptr}},
    // Without the log the bridge keeps only its reads.
    {"no_log", "", "<passes:2><F9>levels<Enter>", {"levels.csv", "traces.sav", nullptr, nullptr}},
};

class FtdiSameRun : public ::testing::TestWithParam<SameRunCase> {
  protected:
    TempDir tmp{"trolmer_e2e_ftdi_"};
};

TEST_P(FtdiSameRun, GivesWhatTheSimulatorGives) {
    const SameRunCase &c = GetParam();
    const fs::path sim = tmp.path() / "sim", ftdi = tmp.path() / "ftdi";
    fs::create_directory(sim);
    fs::create_directory(ftdi);
    ASSERT_EQ(run_program(sim, setup_for("sim") + c.setup, c.keys), 0)
        << read_file(sim / "out.txt");
    ASSERT_EQ(run_program(ftdi, setup_for("ftdi") + c.setup, c.keys), 0)
        << read_file(ftdi / "out.txt");
    for (const char *file : c.files) {
        if (file == nullptr) continue;
        std::string a = read_file(sim / file), b = read_file(ftdi / file);
        ASSERT_GT(a.size(), 1000u) << file;
        if (fs::path(file).extension() == ".csv") {
            a = without_lines(a, "# date:");
            b = without_lines(b, "# date:");
        }
        EXPECT_TRUE(a == b) << file << " differs";
    }
    EXPECT_EQ(read_file(sim / "out.txt"), read_file(ftdi / "out.txt"));
}

INSTANTIATE_TEST_SUITE_P(Runs, FtdiSameRun, ::testing::ValuesIn(SAME_RUNS),
                         [](const auto &info) { return std::string(info.param.name); });

class FtdiRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_ftdi_"};
    const fs::path dir = tmp.path();

    int run_with(const std::string &env, const std::string &setup, const std::string &keys) {
        write_file(dir / "test.set", setup);
        write_file(dir / "keys.txt", keys);
        const std::string cmd = "cd '" + dir.string() + "' && " + env +
                                " TROLMER_KEYS=keys.txt timeout 120 '" TROLMER_BIN
                                "' test.set >out.txt 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out() { return read_file(dir / "out.txt"); }
};

// Unplugged after some passes: a console line, status 1, the changed setting written back
// and the traces stored, as when the window is closed.
TEST_F(FtdiRuns, AnUnpluggedChipEndsTheRunWithEverythingSaved) {
    const int status =
        run_with("TROLMER_TEST_FTDI_UNPLUG_AFTER=150", setup_for("ftdi") + "port_log=port.log\n",
                 "<passes:1>r-10<Enter><passes:50><F1>");
    EXPECT_EQ(status, 1) << out();
    EXPECT_THAT(out(), ::testing::HasSubstr("The instrument's port failed (the USB bridge is "
                                            "gone): the run ends, settings and traces are "
                                            "saved.\n"));
    EXPECT_THAT(read_file(dir / "test.set"), ::testing::HasSubstr("refline=-10"));
    const std::string traces = read_file(dir / "traces.sav");
    EXPECT_FALSE(traces.empty());
    // The log is complete up to the last transfer that came back.
    EXPECT_THAT(read_file(dir / "port.log"), ::testing::EndsWith("\n"));
}

// No chip with that serial: a console line before the calibration is loaded, and the run
// goes on with an absent port.
TEST_F(FtdiRuns, AChipNotFoundLeavesAnAbsentPort) {
    const std::string setup =
        "port_driver=ftdi\nftdi_device=s:0x0403:0x6014:TROLMER-NONE\nport_log=port.log\n" +
        COMMON_SETUP;
    ASSERT_EQ(run_with("", setup, "<passes:1><Esc>"), 0) << out();
    EXPECT_THAT(out(), ::testing::HasSubstr("No FTDI chip found (s:0x0403:0x6014:TROLMER-NONE: "));
    EXPECT_LT(out().find("No FTDI chip found"), out().find("loading detector calibration"));
    const std::string log = read_file(dir / "port.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("R 379 7F"), std::string::npos); // no instrument answered
    EXPECT_THAT(log, ::testing::HasSubstr("R 379 FF"));
}

} // namespace
