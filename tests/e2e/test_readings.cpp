// Whole-program runs against the simulator: what the screen's readings say, read back from
// the program's own dumps glyph by glyph: the level labels, the edge frequencies of a wide
// logarithmic sweep, the status line in its band, the centre/span line after a long one,
// and the command page's word on the additions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/program_run.h"
#include "tests/png_read.h"
#include "tests/screen_text.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

constexpr int W = 640, H = 480;

class ReadingRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_readings_"};
    const std::filesystem::path dir = tmp.path();
    PngImage shot;

    // Runs the sample's bandpass with extra settings and keys that end in a PNG dump
    // "shot.png" (or a colour BMP "shot.bmp" with classic=1); fails unless the run ends with
    // the given status.
    void run(const std::string &extra, const std::string &keys, int want_status = 0) {
        const int status =
            run_program(dir,
                        "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\ncolor_bmp=1\n"
                        "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                        "center=10700\nspan=20\nrefline=0\ndBperdiv=10\ndo_save_traces=0\n" +
                            extra,
                        keys);
        ASSERT_EQ(status, want_status) << read_file(dir / "out.txt");
    }
    void read_shot() { ASSERT_TRUE(read_png((dir / "shot.png").c_str(), &shot)); }

    bool drawn(int x, int y) const {
        return x >= 0 && x < W && y >= 0 && y < H && shot.rows[y][x] != 0;
    }
    std::string text(int x, int y, int chars) const {
        return text_at([this](int px, int py) { return drawn(px, py); }, x, y, chars);
    }
    int find(const std::string &s, int y, int left, int right) const {
        return find_text([this](int px, int py) { return drawn(px, py); }, s, y, left, right);
    }
};

// The reference line at -9.4 dBm and 2 dB/div: each grid line reads its own level.
TEST_F(ReadingRuns, LevelLabelsReadTheLevelsOfTheirLines) {
    run("", "<passes:1>r-9.4<Enter><passes:1>d2<Enter><passes:2>hshot.png<Enter>");
    read_shot();
    const char *const labels[] = {"-9.4",  "-11.4", "-13.4", "-15.4", "-17.4",
                                  "-19.4", "-21.4", "-23.4", "-25.4"};
    for (int k = 0; k <= 8; k++) {
        const std::string want = labels[k];
        // Right-aligned before the graticule's left border, centred on the line.
        EXPECT_EQ(text(56 - 8 * static_cast<int>(want.size()), 50 + 40 * k - 4,
                       static_cast<int>(want.size())),
                  want)
            << "line " << k;
    }
}

// Three decades: both edges are read, beside the decade labels.
TEST_F(ReadingRuns, WideLogSweepShowsItsStartAndStop) {
    run("", "<passes:1>l3<Enter><passes:2>hshot.png<Enter>");
    read_shot();
    EXPECT_GE(find("341.3kHz", 375, 0, 130), 0);
    EXPECT_GE(find("335.5MHz", 375, 400, W - 1), 0);
    EXPECT_GE(find("10MHz", 375, 60, 460), 0); // a decade label still stands
}

// A mask, the attenuator, an offset, a multiplier and emphasis in a logarithmic sweep: the
// line stays in its band, two rows, and keeps its most important parts.
TEST_F(ReadingRuns, CrowdedStatusLineStaysInItsBand) {
    run("limit_file=" TROLMER_SOURCE_DIR "/examples/bandpass_10m7.msk\n"
        "ext_atten=10\nfofs=-455\next_mult=4\ndo_emphasis=1\nemphasis_dB=3\n",
        "<passes:1>l1<Enter><passes:3>hshot.png<Enter>", 4); // attenuated, it fails the mask
    read_shot();
    for (int y = 398; y < 430; y++)
        for (int x = 0; x < W; x++)
            if (drawn(x, y)) {
                ASSERT_TRUE(x >= 60 && x <= 460) << x << "," << y;
            }
    const std::string first = trimmed(text(60, 411, 50));
    const std::string second = trimmed(text(60, 421, 50));
    EXPECT_EQ(first.rfind("FAIL ", 0), 0u) << first;
    EXPECT_NE(first.find("sim bandpass"), std::string::npos) << first;
    for (const char *part : {"EMPH +3dB/oct", "ATT +10dB", "OFS -455kHz", "MULT x4"})
        EXPECT_NE(second.find(part), std::string::npos) << part << " in " << second;
}

// After the longest centre the line reads the new text alone, nothing of the old behind it.
TEST_F(ReadingRuns, CentreSpanLineAfterAHugeCentre) {
    run("", "<passes:1>f1000000M<Enter><passes:1>f10.7M<Enter><passes:1>hshot.png<Enter>");
    read_shot();
    EXPECT_EQ(trimmed(text(60, 390, 72)), "CENTER:  10.700000 MHz     SPAN:    20.000 kHz/div");
}

TEST_F(ReadingRuns, CommandPageSaysWhereTheAdditionsAre) {
    run("", "<passes:1>?<passes:1>hshot.png<Enter>");
    read_shot();
    EXPECT_GT(find("F11: additions", 375, 480, W - 1), 500);
}

TEST_F(ReadingRuns, ClassicCommandPageSaysNothingMore) {
    run("classic=1\n", "<passes:1>?<passes:1>hshot.bmp<Enter>");
    const std::string bmp = read_file(dir / "shot.bmp");
    ASSERT_EQ(bmp.size(), COLOUR_DUMP_BYTES);
    for (int y = 371; y < 430; y++)
        for (int x = 461; x < W; x++)
            ASSERT_EQ(dump_colour(bmp, x, y), 0) << x << "," << y;
}

} // namespace
