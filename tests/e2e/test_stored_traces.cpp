// Whole-program runs of the trace memories against the simulated 10.7 MHz bandpass without
// noise: a memory that holds levels is drawn at them whatever the reference, scale, centre
// and span, in the same run and after a restart; one without them keeps its rows, marked;
// the classic screen keeps the rows of every memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/program_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

constexpr int CYAN = 3, BROWN = 6, YELLOW = 14;
// The graticule's interior.
constexpr int LEFT = 61, RIGHT = 459, TOP = 51, BOTTOM = 369;
// The cell beside the slot digits.
constexpr int MARK_LEFT = 71, MARK_RIGHT = 78;
constexpr int NO_BROWN = -1000;

struct Dump {
    std::string bytes; // a 4-bit colour BMP
    int at(int x, int y) const { return dump_colour(bytes, x, y); }
    // The topmost pixel of colour in the interior: its row, and its column in *x.
    int peak(int colour, int *x) const {
        for (int y = TOP; y <= BOTTOM; y++)
            for (int c = LEFT; c <= RIGHT; c++)
                if (at(c, y) == colour) {
                    *x = c;
                    return y;
                }
        return NO_BROWN;
    }
    int count(int colour, int x0, int x1) const {
        int n = 0;
        for (int y = TOP; y <= BOTTOM; y++)
            for (int x = x0; x <= x1; x++)
                n += at(x, y) == colour;
        return n;
    }
};

struct StoredCase {
    const char *name;
    const char *first_keys; // a run before, which stores; nullptr for none
    const char *setup;      // the run that dumps its screen as shot.bmp
    const char *keys;
    int shift;   // rows the memory's peak lies below the live one's, or NO_BROWN
    bool marked; // a memory without levels carries its mark
};

class StoredTraces : public ::testing::TestWithParam<StoredCase> {
  protected:
    TempDir tmp{"trolmer_e2e_traces_"};
    const std::filesystem::path dir = tmp.path();

    // The extra lines first: the first line of a key is the one read.
    int run(const std::string &extra, const std::string &keys) {
        return run_program(dir,
                           extra +
                               "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\ncolor_bmp=1\n"
                               "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                               "center=10700\nspan=200\nrefline=-10\ndBperdiv=2\ntrace_labels=1\n",
                           keys);
    }
};

// The live trace is raised by 3 dB (`a`, an attenuator before the detector taken into
// account) so that the memory stored before shows beside it: 3 dB below, 60 rows at 2
// dB/div, 24 at 5 dB/div.
TEST_P(StoredTraces, DrawnWhereTheirLevelsAre) {
    const StoredCase &c = GetParam();
    if (c.first_keys != nullptr) {
        ASSERT_EQ(run("", c.first_keys), 0) << read_file(dir / "out.txt");
    }
    ASSERT_EQ(run(c.setup, c.keys), 0) << read_file(dir / "out.txt");
    Dump dump{read_file(dir / "shot.bmp")};
    ASSERT_EQ(dump.bytes.size(), COLOUR_DUMP_BYTES);
    int live_x = 0, memory_x = 0;
    const int live = dump.peak(YELLOW, &live_x);
    const int memory = dump.peak(BROWN, &memory_x);
    ASSERT_NE(live, NO_BROWN);
    if (c.shift == NO_BROWN) {
        EXPECT_EQ(memory, NO_BROWN);
    } else {
        ASSERT_NE(memory, NO_BROWN);
        EXPECT_NEAR(memory - live, c.shift, 1);
        EXPECT_NEAR(memory_x, live_x, 2) << "at its own frequency";
    }
    EXPECT_EQ(dump.count(CYAN, MARK_LEFT, MARK_RIGHT) > 0, c.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StoredTraces,
    ::testing::Values(StoredCase{"ReferenceRaisedThreeTimes", nullptr, "",
                                 "<passes:2><F1><passes:2>a3<Enter>+++<passes:2>hshot<Enter>", 60,
                                 false},
                      // 0.6 dB higher up the screen, as stored.
                      StoredCase{"ClassicKeepsTheRows", nullptr, "classic=1\n",
                                 "<passes:2><F1><passes:2>a3<Enter>+++<passes:2>hshot<Enter>", 48,
                                 false},
                      StoredCase{"RestartAtAnotherScaleAndSpan", "<passes:2><F1><passes:2>",
                                 "dBperdiv=5\nspan=100\n",
                                 "<passes:2>a3<Enter><passes:2>hshot<Enter>", 24, false},
                      StoredCase{"CentreWhereNothingWasMeasured", "<passes:2><F1><passes:2>",
                                 "center=13000\nspan=100\ndBperdiv=10\n", "<passes:2>hshot<Enter>",
                                 NO_BROWN, false},
                      // Read back from its text file, the memory holds rows alone: they stay put.
                      StoredCase{"TraceFileRowsStayAndAreMarked", nullptr, "",
                                 "<passes:2><F1><passes:2><C-F1>t.txt<Enter><S-F3>t.txt<Enter><A-1>"
                                 "a3<Enter>+++<passes:2>hshot<Enter>",
                                 48, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
