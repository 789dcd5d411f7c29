// Whole-program runs of the levels out against the simulated 10.7 MHz bandpass: the CSV
// file against the model, the PNG dump against the BMP dump, limit masks that pass and
// fail (the exit status tells), trace memories that keep their levels across runs, and
// classic=1 doing none of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/csv_table.h"
#include "tests/e2e/program_run.h"
#include "tests/png_read.h"
#include "tests/screen_text.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

constexpr int W = 640, H = 480;
constexpr int MASK_COLOUR = 13, FAIL_COLOUR = 12, HOLD_COLOUR = 10;

// The simulator's model with the sample setup's values (kHz, dBm): generator level,
// flatness ripple and the bandpass. The sin x/x roll-off is corrected by the program.
double model_dbm(double f) {
    const double pi = std::acos(-1.0);
    const double gen = -12, ripple = 0.5 * std::sin(2 * pi * f / 7000);
    const double f0 = 10700, q = 50, loss = 1.5;
    const double x = f / f0 - f0 / f;
    return gen + ripple - loss - 10 * std::log10(1 + q * q * x * x);
}

class LevelRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_levels_"};
    const std::filesystem::path dir = tmp.path();

    int run(const std::string &extra, const std::string &keys) {
        return run_program(dir,
                           "port_driver=sim\nsim_access_ns=0\ncolor_bmp=1\n"
                           "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                           "center=10700\nspan=200\nrefline=0\n" +
                               extra,
                           keys);
    }

    // Every row's level in column c against the model: the largest difference, over the
    // points the detector reads above its floor.
    static double worst_difference(const CsvTable &t, size_t c, int *compared) {
        double worst = 0;
        *compared = 0;
        for (const auto &row : t.rows) {
            const double f = std::stod(row.at(0)) / 1000;
            if (row.at(c).empty() || model_dbm(f) < -70) continue;
            worst = std::fmax(worst, std::fabs(std::stod(row.at(c)) - model_dbm(f)));
            ++*compared;
        }
        return worst;
    }
};

TEST_F(LevelRuns, CsvMatchesTheModel) {
    ASSERT_EQ(run("do_save_traces=0\n", "<passes:3><F9>levels<Enter>"), 0)
        << read_file(dir / "out.txt");
    const CsvTable t = parse_csv(read_file(dir / "levels.csv"));
    ASSERT_EQ(t.header, (std::vector<std::string>{"frequency_hz", "level_dbm"}));
    ASSERT_EQ(t.rows.size(), 401u);
    EXPECT_DOUBLE_EQ(std::stod(t.rows[0][0]), 9700000.0);
    EXPECT_DOUBLE_EQ(std::stod(t.rows[400][0]), 11700000.0);
    int compared = 0;
    // The noise of 0.1 dB, the detector's 0.04 dB steps and the calibration's interpolation.
    EXPECT_LT(worst_difference(t, 1, &compared), 0.6);
    EXPECT_EQ(compared, 401);
}

// The file describes the pass its rows come from: F9 before any pass completed writes
// nothing, and after ADC mode, a new centre and a smaller span, none of them swept yet,
// the file holds the last dBm pass on its grid and says so.
TEST_F(LevelRuns, CsvDescribesThePassOfItsRows) {
    ASSERT_EQ(run("do_save_traces=0\n",
                  "<passes:0><F9>early<Enter><passes:2>v<passes:0>f10650<Enter><Down>"
                  "<F9>changed<Enter>"),
              0)
        << read_file(dir / "out.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "early.csv"));
    const std::string text = read_file(dir / "changed.csv");
    for (const char *line :
         {"# center_khz: 10700.000000\n", "# span_khz_per_div: 200.000000\n", "# display: dB\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text.substr(0, 400);
    const CsvTable t = parse_csv(text);
    ASSERT_EQ(t.header, (std::vector<std::string>{"frequency_hz", "level_dbm"}));
    ASSERT_EQ(t.rows.size(), 401u);
    EXPECT_DOUBLE_EQ(std::stod(t.rows[0][0]), 9700000.0);
    int compared = 0;
    EXPECT_LT(worst_difference(t, 1, &compared), 0.6);
    EXPECT_EQ(compared, 401);
}

TEST_F(LevelRuns, PngHoldsTheBmpDumpsPixels) {
    // Without noise the pass between the two dumps draws the same screen again; a mask
    // that fails puts its colours on it too.
    write_file(dir / "fail.msk", "lower 10.65M 10.75M -10 -10\nupper 9.7M 10M -40 -20\n");
    ASSERT_EQ(run("do_save_traces=0\nsim_noise_db=0\nlimit_file=fail.msk\n",
                  "<passes:3>hshot.png<Enter>hshot<Enter>"),
              4);
    const std::string bmp = read_file(dir / "shot.bmp");
    ASSERT_EQ(bmp.size(), COLOUR_DUMP_BYTES);
    PngImage png;
    ASSERT_TRUE(read_png((dir / "shot.png").c_str(), &png));
    ASSERT_EQ(png.width, unsigned(W));
    ASSERT_EQ(png.height, unsigned(H));
    int differ = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            differ += png.rows[y][x] != dump_colour(bmp, x, y);
    EXPECT_EQ(differ, 0);
    // The mask's segments and the points that break it are there to compare.
    int mask_pixels = 0, failed_pixels = 0;
    for (int y = 51; y < 370; y++)
        for (int x = 61; x < 460; x++) {
            mask_pixels += png.rows[y][x] == MASK_COLOUR;
            failed_pixels += png.rows[y][x] == FAIL_COLOUR;
        }
    EXPECT_GT(mask_pixels, 20);
    EXPECT_GT(failed_pixels, 20);
}

TEST_F(LevelRuns, MasksPassAndFailByExitStatus) {
    write_file(dir / "pass.msk", "# passband and both stopbands\n"
                                 "lower 10.65M 10.75M -20 -20\n"
                                 "upper 9700 9900 -25 -25\nupper 11.5M 11.7M -25 -25\n");
    write_file(dir / "fail.msk", "lower 10.65M 10.75M -10 -10\n");
    ASSERT_EQ(run("do_save_traces=0\nlimit_file=pass.msk\n", "<passes:3><F9>pass<Enter>"), 0);
    const CsvTable t = parse_csv(read_file(dir / "pass.csv"));
    ASSERT_EQ(t.header.size(), 5u);
    EXPECT_EQ(t.header[4], "margin_db");
    for (const auto &row : t.rows)
        if (!row.at(4).empty()) {
            EXPECT_GE(std::stod(row[4]), 0) << row[0];
        }
    EXPECT_EQ(run("do_save_traces=0\nlimit_file=fail.msk\n", "<passes:3>"), 4);
    // Switched off by F12, the mask checks nothing.
    EXPECT_EQ(run("do_save_traces=0\nlimit_file=fail.msk\n", "<passes:1><F12><passes:2>"), 0);
    // Off and on again: the last complete pass is checked once more.
    EXPECT_EQ(run("do_save_traces=0\nlimit_file=fail.msk\n", "<passes:1><F12><F12><passes:2>"), 4);
    // A failed pass before the mask went off does not count.
    EXPECT_EQ(run("do_save_traces=0\nlimit_file=fail.msk\n", "<passes:2><F12>"), 0);
}

// A failed scripted run says why on the console: the worst margin of its last pass and
// where, as the CSV file of that pass gives them (no noise: every pass is the same).
TEST_F(LevelRuns, FailedMaskIsOneConsoleLine) {
    write_file(dir / "fail.msk", "lower 10.65M 10.75M -10 -10\n");
    write_file(dir / "pass.msk", "lower 10.65M 10.75M -20 -20\n");
    ASSERT_EQ(
        run("do_save_traces=0\nsim_noise_db=0\nlimit_file=fail.msk\n", "<passes:3><F9>fail<Enter>"),
        4);
    const CsvTable t = parse_csv(read_file(dir / "fail.csv"));
    const std::vector<std::string> *worst = nullptr;
    for (const auto &row : t.rows)
        if (!row.at(4).empty() && (worst == nullptr || std::stod(row[4]) < std::stod((*worst)[4])))
            worst = &row;
    ASSERT_NE(worst, nullptr);
    char line[120];
    std::snprintf(line, sizeof line, "Limit mask: FAIL, worst margin %s dB at %.6f MHz\n",
                  worst->at(4).c_str(), std::stod(worst->at(0)) / 1e6);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), line) << out;
    // A run that passes says nothing more.
    ASSERT_EQ(run("do_save_traces=0\nsim_noise_db=0\nlimit_file=pass.msk\n", "<passes:2>"), 0);
    EXPECT_EQ(read_file(dir / "out.txt").find("Limit mask"), std::string::npos);
}

// A mask made from a reference trace: a segment above and one below it from each point to
// the next, 800 in all. Every point is checked against it, and it is drawn the whole width.
TEST_F(LevelRuns, MaskMadeFromAReferenceTrace) {
    ASSERT_EQ(run("do_save_traces=0\n", "<passes:3><F9>ref<Enter>"), 0);
    const CsvTable ref = parse_csv(read_file(dir / "ref.csv"));
    ASSERT_EQ(ref.rows.size(), 401u);
    std::string mask = "# the reference +-3 dB\n";
    char line[120];
    for (size_t i = 0; i + 1 < ref.rows.size(); i++) {
        const double f1 = std::stod(ref.rows[i][0]) / 1000,
                     f2 = std::stod(ref.rows[i + 1][0]) / 1000;
        const double l1 = std::stod(ref.rows[i][1]), l2 = std::stod(ref.rows[i + 1][1]);
        std::snprintf(line, sizeof line, "upper %.6f %.6f %.2f %.2f\nlower %.6f %.6f %.2f %.2f\n",
                      f1, f2, l1 + 3, l2 + 3, f1, f2, l1 - 3, l2 - 3);
        mask += line;
    }
    write_file(dir / "ref.msk", mask);
    ASSERT_EQ(run("do_save_traces=0\nlimit_file=ref.msk\n",
                  "<passes:3><F9>check<Enter><passes:0>hshot.png<Enter>"),
              0)
        << read_file(dir / "out.txt");
    const CsvTable t = parse_csv(read_file(dir / "check.csv"));
    ASSERT_EQ(t.rows.size(), 401u);
    int checked = 0;
    for (const auto &row : t.rows)
        checked += !row.at(4).empty();
    EXPECT_GE(checked, 399);
    PngImage png;
    ASSERT_TRUE(read_png((dir / "shot.png").c_str(), &png));
    int columns = 0;
    for (int x = 60; x <= 460; x++) {
        int mask_pixels = 0;
        for (int y = 50; y <= 370; y++)
            mask_pixels += png.rows[y][x] == MASK_COLOUR;
        columns += mask_pixels > 0;
    }
    EXPECT_GE(columns, 390);
}

TEST_F(LevelRuns, BadMaskStopsTheStart) {
    write_file(dir / "bad.msk", "upper 9M 10M -20 -20\n* levels below\nlower 10.6M 10.8M -3 low\n");
    EXPECT_EQ(run("do_save_traces=0\nlimit_file=bad.msk\n", "<passes:1>"), 3);
    EXPECT_NE(read_file(dir / "out.txt").find("bad.msk' line 3: \"low\" is not a level"),
              std::string::npos)
        << read_file(dir / "out.txt");
    EXPECT_EQ(run("do_save_traces=0\nlimit_file=missing.msk\n", "<passes:1>"), 3);
    EXPECT_NE(read_file(dir / "out.txt").find("missing.msk"), std::string::npos);
}

TEST_F(LevelRuns, StoredLevelsSurviveTheRun) {
    ASSERT_EQ(run("", "<passes:2><F1><passes:2>"), 0);
    EXPECT_EQ(read_file(dir / "traces.sav").size(), 6432u);
    ASSERT_TRUE(std::filesystem::exists(dir / "traces.sav.lvl"));
    // Another span: the stored trace keeps the frequencies it was measured at.
    ASSERT_EQ(run("", "s100<Enter><passes:2><F9>again<Enter>"), 0);
    const CsvTable t = parse_csv(read_file(dir / "again.csv"));
    ASSERT_EQ(t.header, (std::vector<std::string>{"frequency_hz", "level_dbm", "mem1_frequency_hz",
                                                  "mem1_level_dbm"}));
    EXPECT_DOUBLE_EQ(std::stod(t.rows[0][2]), 9700000.0);
    int compared = 0;
    CsvTable mem;
    for (const auto &row : t.rows)
        mem.rows.push_back({row[2], row[3]});
    EXPECT_LT(worst_difference(mem, 1, &compared), 0.6);
    EXPECT_EQ(compared, 401);
}

TEST_F(LevelRuns, ClassicDoesNoneOfIt) {
    write_file(dir / "bad.msk", "nonsense\n");
    // Alt-a neither prompts (the dump's name would go to its prompt) nor averages.
    ASSERT_EQ(run("classic=1\nlimit_file=bad.msk\naverage=16\n",
                  "<passes:2><F1><passes:1><F9>x<Enter><F12><A-a>hshot.png<Enter>"),
              0);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "traces.sav.lvl"));
    // The name asked for, holding the classic dump.
    EXPECT_EQ(read_file(dir / "shot.png").substr(0, 2), "BM");
}

// A CSV after each pass: the hold column is the highest level of the passes so far, point
// for point, and after the key clears it, the level of the one pass since.
TEST_F(LevelRuns, MaxHoldIsTheHighestLevelSoFar) {
    constexpr int PASSES = 5;
    std::string keys;
    for (int k = 1; k <= PASSES; k++)
        keys += "<passes:1><F9>h" + std::to_string(k) + "<Enter>";
    keys += "hshot<Enter>y<passes:1><F9>cleared<Enter>";
    ASSERT_EQ(run("do_save_traces=0\nsim_noise_db=0.5\nhold=max\n", keys), 0)
        << read_file(dir / "out.txt");
    std::vector<double> highest(401, -1e9);
    bool rose_later = false;
    for (int k = 1; k <= PASSES; k++) {
        const CsvTable t = parse_csv(read_file(dir / ("h" + std::to_string(k) + ".csv")));
        ASSERT_EQ(t.header,
                  (std::vector<std::string>{"frequency_hz", "level_dbm", "max_hold_dbm"}));
        ASSERT_EQ(t.rows.size(), 401u);
        for (size_t p = 0; p < t.rows.size(); p++) {
            const double level = std::stod(t.rows[p][1]);
            if (k > 1 && level > highest[p]) rose_later = true;
            highest[p] = std::fmax(highest[p], level);
            ASSERT_DOUBLE_EQ(std::stod(t.rows[p][2]), highest[p]) << "pass " << k << " point " << p;
        }
    }
    EXPECT_TRUE(rose_later); // the noise made the hold move after its first pass
    const std::string bmp = read_file(dir / "shot.bmp");
    ASSERT_EQ(bmp.size(), COLOUR_DUMP_BYTES);
    int hold_pixels = 0;
    for (int y = 50; y < 370; y++)
        for (int x = 60; x < 462; x++)
            hold_pixels += dump_colour(bmp, x, y) == HOLD_COLOUR;
    EXPECT_GT(hold_pixels, 200); // drawn across the graticule
    const CsvTable t = parse_csv(read_file(dir / "cleared.csv"));
    ASSERT_EQ(t.rows.size(), 401u);
    for (const auto &row : t.rows)
        ASSERT_EQ(row.at(2), row.at(1));
}

// The hold trace keeps out from under the bandwidth panel, as the stored traces do: the
// panel's area shows none of it while the rest of the trace is drawn.
TEST_F(LevelRuns, HoldTraceStaysBelowThePanel) {
    ASSERT_EQ(run("do_save_traces=0\nsim_noise_db=0.5\nhold=max\ncenter=10700\nspan=20\n"
                  "refline=-10\n",
                  "b<passes:3>hshot<Enter>"),
              0)
        << read_file(dir / "out.txt");
    const std::string bmp = read_file(dir / "shot.bmp");
    ASSERT_EQ(bmp.size(), COLOUR_DUMP_BYTES);
    int in_panel = 0, elsewhere = 0;
    for (int y = 51; y < 370; y++)
        for (int x = 61; x < 460; x++) {
            if (dump_colour(bmp, x, y) != HOLD_COLOUR) continue;
            (x > 300 && y <= 130 ? in_panel : elsewhere)++;
        }
    EXPECT_GT(elsewhere, 100);
    EXPECT_EQ(in_panel, 0);
}

// average=4 from the setup file, a CSV after each pass: the level column is the mean of the
// raw levels of the last four passes (fewer at first), point for point, and the status line
// counts them; Alt-a 1 turns it off, and the file has its levels alone again.
TEST_F(LevelRuns, AverageIsTheMeanOfTheLastPassesRawLevels) {
    constexpr int PASSES = 6, N = 4;
    std::string keys;
    for (int k = 1; k <= PASSES; k++)
        keys += "<passes:1><F9>a" + std::to_string(k) + "<Enter>";
    keys += "<passes:0>hshot.png<Enter><A-a>1<Enter><passes:1><F9>off<Enter>";
    ASSERT_EQ(run("do_save_traces=0\nsim_noise_db=0.5\naverage=4\n", keys), 0)
        << read_file(dir / "out.txt");
    std::vector<std::vector<double>> raw;
    double moved = 0; // how far the mean lies from the last pass's own levels
    for (int k = 1; k <= PASSES; k++) {
        const std::string text = read_file(dir / ("a" + std::to_string(k) + ".csv"));
        const std::string said = "# averaged_passes: " + std::to_string(std::min(k, N)) + "\n";
        EXPECT_NE(text.find("# average: 4\n" + said), std::string::npos) << text.substr(0, 600);
        const CsvTable t = parse_csv(text);
        ASSERT_EQ(t.header,
                  (std::vector<std::string>{"frequency_hz", "level_dbm", "raw_level_dbm"}));
        ASSERT_EQ(t.rows.size(), 401u);
        raw.emplace_back();
        for (const auto &row : t.rows)
            raw.back().push_back(std::stod(row.at(2)));
        const int first = std::max(0, k - N);
        for (size_t p = 0; p < t.rows.size(); p++) {
            double mean = 0;
            for (int j = first; j < k; j++)
                mean += raw[j][p] / (k - first);
            // The mean is kept in hundredths of a dB.
            ASSERT_NEAR(std::stod(t.rows[p][1]), mean, 0.005 + 1e-9)
                << "pass " << k << " point " << p;
            if (k == PASSES)
                moved = std::fmax(moved, std::fabs(std::stod(t.rows[p][1]) - raw[k - 1][p]));
        }
    }
    EXPECT_GT(moved, 0.5); // the noise of 0.5 dB: the mean is not the last pass
    PngImage shot;
    ASSERT_TRUE(read_png((dir / "shot.png").c_str(), &shot));
    const auto drawn = [&shot](int x, int y) { return shot.rows[y][x] != 0; };
    EXPECT_EQ(text_at(drawn, 60, 411, 9), "AVG 4/4  ");
    const CsvTable off = parse_csv(read_file(dir / "off.csv"));
    EXPECT_EQ(off.header, (std::vector<std::string>{"frequency_hz", "level_dbm"}));
}

} // namespace
