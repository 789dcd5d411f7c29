// What a sweep sends to the port and draws on the screen, byte for byte: the port log and
// the dumps of scripted runs against references kept in tests/e2e/fixtures (gzip files).
// The runs go through the graticule's column rebuild, the live and stored trace segments
// (plain, under the analysis panel, labelled), the linear and logarithmic sweeps, skipped
// points and the DDS and PLL loaders; any faster way of doing these must give the same bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/program_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

const char *const FIXTURES = TROLMER_SOURCE_DIR "/tests/e2e/fixtures/";

// Noise off and the additions off (their status line shows the pass rate), so every run
// draws and logs the same bytes.
const std::string COMMON_SETUP =
    "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\nclassic=1\n"
    "color_bmp=1\ndet_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
    "center=10700\nspan=2000\nrefline=0\ndo_save_traces=0\n"
    "port_log=port.log\n";

struct OutputCase {
    const char *name;
    const char *setup;
    const char *keys;
};

// A stored trace and a live one, the analysis panel over both, then the logarithmic sweep;
// the second run with the PLL, wide dots, slot labels and skipped points.
const OutputCase CASES[] = {
    {"plain", "",
     "<passes:1><F1><passes:1>r-10<Enter><passes:1>b<passes:1>hlin<Enter>l2<Enter><passes:1>"
     "hlog<Enter>"},
    {"pll", "wide_dots=1\ntrace_labels=1\ndo_PLL=1\n",
     "<passes:1><F2><passes:1>k3<Enter><passes:1>b<passes:1>hlin<Enter>l2<Enter><passes:1>"
     "hlog<Enter>"},
};

const char *const OUTPUTS[] = {"port.log", "lin.bmp", "log.bmp"};

class SweepOutput : public ::testing::TestWithParam<OutputCase> {
  protected:
    TempDir tmp{"trolmer_e2e_output_"};
    const std::filesystem::path dir = tmp.path();

    int shell(const std::string &cmd) {
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string reference(const std::string &file) {
        const std::string fixture =
            std::string(FIXTURES) + "sweep_" + GetParam().name + "_" + file + ".gz";
        const std::filesystem::path out = dir / ("reference_" + file);
        EXPECT_EQ(shell("gzip -dc '" + fixture + "' > '" + out.string() + "'"), 0) << fixture;
        return read_file(out);
    }
};

// The offset of the first byte where a and b differ, for the failure message.
size_t first_difference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    return i;
}

TEST_P(SweepOutput, PortLogAndDumpsAreTheReferenceBytes) {
    const OutputCase &c = GetParam();
    ASSERT_EQ(run_program(dir, COMMON_SETUP + c.setup, c.keys), 0) << read_file(dir / "out.txt");
    for (const char *file : OUTPUTS) {
        const std::string got = read_file(dir / file);
        const std::string want = reference(file);
        ASSERT_FALSE(want.empty()) << file;
        EXPECT_EQ(got.size(), want.size()) << file;
        EXPECT_TRUE(got == want) << file << " differs from byte " << first_difference(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SweepOutput, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<OutputCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
