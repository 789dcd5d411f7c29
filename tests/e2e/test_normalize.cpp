// Whole-program runs of normalisation against the simulated 10.7 MHz bandpass without noise:
// a memory of the same pass gives 0.00 dB at every point and the screen reads dB; a memory
// stored at another attenuation gives the difference of the two; a memory of another span
// is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/csv_table.h"
#include "tests/e2e/program_run.h"
#include "tests/screen_text.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

constexpr int YELLOW = 14;
constexpr int GRAPH_LEFT = 61, GRAPH_RIGHT = 459;
// With refline=10 at 10 dB/div, 0 dB lies one division below the top.
constexpr int ZERO_DB_ROW = 90;
// The second run's attenuation less the first's, as the normalised trace reads it.
constexpr double ATTENUATION_STEP = -10;

class NormalizeRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_normalize_"};
    const std::filesystem::path dir = tmp.path();

    // The first line of a key counts: extra goes before the common lines.
    int run(const std::string &extra, const std::string &keys) {
        return run_program(dir,
                           extra + "port_driver=sim\nsim_access_ns=0\ncolor_bmp=1\nsim_noise_db=0\n"
                                   "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                   "center=10700\nspan=200\n",
                           keys);
    }

    CsvTable csv(const char *name) const {
        return parse_csv(read_file(dir / (std::string(name) + ".csv")));
    }

    // Whether text stands anywhere in the rows and columns given on the colour dump.
    static bool screen_says(const std::string &bmp, const std::string &text, int top, int bottom,
                            int left, int right) {
        const auto drawn = [&bmp](int x, int y) { return dump_colour(bmp, x, y) != 0; };
        for (int y = top; y <= bottom; y++)
            if (find_text(drawn, text, y, left, right) >= 0) return true;
        return false;
    }
};

// Memory 1 stored, then n: every point reads 0.00 dB, the measured level beside it is the
// memory's, and the screen says dB where it said dBm; n again turns it off.
TEST_F(NormalizeRuns, SamePassIsZeroEverywhere) {
    ASSERT_EQ(run("do_save_traces=0\nrefline=10\n",
                  "<passes:2><F1><passes:2>n<passes:2><F9>norm<Enter><Ins>hshot<Enter>"
                  "n<passes:1><F9>off<Enter>"),
              0)
        << read_file(dir / "out.txt");
    const CsvTable t = csv("norm");
    ASSERT_EQ(t.header, (std::vector<std::string>{"frequency_hz", "level_dbm", "normalized_db",
                                                  "mem1_level_dbm"}));
    ASSERT_EQ(t.rows.size(), 401u);
    int zero = 0;
    for (const auto &row : t.rows) {
        zero += row.at(2) == "0.00";
        EXPECT_EQ(row.at(1), row.at(3)) << row[0];
    }
    std::cout << "normalised to the same pass: " << zero << " of " << t.rows.size()
              << " points at 0.00 dB\n";
    EXPECT_EQ(zero, 401);
    EXPECT_NE(read_file(dir / "norm.csv").find("# normalized_to: mem1\n"), std::string::npos);
    EXPECT_EQ(csv("off").header,
              (std::vector<std::string>{"frequency_hz", "level_dbm", "mem1_level_dbm"}));

    const std::string bmp = read_file(dir / "shot.bmp");
    ASSERT_EQ(bmp.size(), COLOUR_DUMP_BYTES);
    EXPECT_TRUE(screen_says(bmp, "REF: 10.0dB ", 30, 45, 0, 300));
    EXPECT_TRUE(screen_says(bmp, " 0.00 dB", 50, 90, 460, 639)); // the marker's readout
    EXPECT_FALSE(screen_says(bmp, "dBm", 50, 90, 460, 639));
    EXPECT_TRUE(screen_says(bmp, "NORM M1", 400, 420, 60, 460));
    // The live trace lies flat on the 0 dB line across the graticule.
    int columns = 0;
    for (int x = GRAPH_LEFT; x <= GRAPH_RIGHT; x++) {
        bool on_zero = false;
        for (int y = ZERO_DB_ROW - 1; y <= ZERO_DB_ROW + 1; y++)
            on_zero = on_zero || dump_colour(bmp, x, y) == YELLOW;
        columns += on_zero;
    }
    EXPECT_GE(columns, GRAPH_RIGHT - GRAPH_LEFT);
}

// Memory 1 stored through 0 dB, kept in the save file; the next run sweeps through 10 dB
// (the simulator's attenuation is set at start) with normalize=1 in its setup file. A run
// at another span refuses the memory and shows its levels.
TEST_F(NormalizeRuns, DifferenceOfTwoAttenuations) {
    ASSERT_EQ(run("sim_atten_db=0\n", "<passes:2><F1><passes:2>"), 0) << read_file(dir / "out.txt");
    ASSERT_EQ(run("sim_atten_db=10\nnormalize=1\n", "<passes:2><F9>diff<Enter>"), 0)
        << read_file(dir / "out.txt");
    const CsvTable t = csv("diff");
    ASSERT_EQ(t.header.at(2), "normalized_db");
    ASSERT_EQ(t.rows.size(), 401u);
    double worst = 0;
    for (const auto &row : t.rows) {
        worst = std::fmax(worst, std::fabs(std::stod(row.at(2)) - ATTENUATION_STEP));
        ASSERT_NEAR(std::stod(row.at(1)) - std::stod(row.at(3)), std::stod(row[2]), 0.011)
            << row[0];
    }
    std::cout << "normalised difference of 10 dB attenuation: worst deviation " << worst
              << " dB over " << t.rows.size() << " points\n";
    EXPECT_LE(worst, 0.05);

    ASSERT_EQ(run("sim_atten_db=10\nnormalize=1\nspan=100\n", "<passes:2><F9>other<Enter>"), 0);
    EXPECT_EQ(csv("other").header,
              (std::vector<std::string>{"frequency_hz", "level_dbm", "mem1_frequency_hz",
                                        "mem1_level_dbm"}));
}

} // namespace
