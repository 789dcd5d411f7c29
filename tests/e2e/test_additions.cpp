// Whole-program runs of the additions against the simulator: what their dumps show, the
// search band between two markers, and that classic=1 gives the classic screen whatever
// keys of the additions are pressed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/program_run.h"
#include "tests/screen_text.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

constexpr int W = 640;
constexpr int MARKER_1_COLOUR = 12;

class AdditionRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_additions_"};
    const std::filesystem::path dir = tmp.path();

    // The sample's bandpass without noise, so two runs draw the same trace; colour dumps.
    int run(const std::string &extra, const std::string &keys) {
        return run_program(dir,
                           "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\ncolor_bmp=1\n"
                           "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                           "center=10700\nspan=2000\nrefline=0\ndo_save_traces=0\n" +
                               extra,
                           keys);
    }

    static bool any_drawn(const std::string &bmp, int left, int top, int right, int bottom) {
        for (int y = top; y <= bottom; y++)
            for (int x = left; x <= right; x++)
                if (dump_colour(bmp, x, y) != 0) return true;
        return false;
    }
};

// The keys and the mouse of the additions, as a script gives them.
const std::string ADDITION_KEYS =
    "<passes:2><Ins><Home><PgDn><C-PgDn><End><Del><Ins>"
    "<click:300,200><F10><A-b><A-f><F11><F11><WheelUp><WheelDown><A-1>n"
    "<passes:2>";

TEST_F(AdditionRuns, ClassicScreenIgnoresTheAdditions) {
    ASSERT_EQ(run("classic=1\n", "<passes:2>hplain<Enter>"), 0);
    const std::string plain = read_file(dir / "plain.bmp");
    ASSERT_EQ(plain.size(), COLOUR_DUMP_BYTES);
    // A setting of the additions is read and ignored too.
    ASSERT_EQ(run("classic=1\nnormalize=1\nfilter_analysis=1\n", ADDITION_KEYS + "hkeys<Enter>"),
              0);
    EXPECT_EQ(read_file(dir / "keys.bmp"), plain);
    // Nothing in the places the additions use: the left margin, the right side, the label
    // row of a linear sweep and the band below the centre/span line.
    EXPECT_FALSE(any_drawn(plain, 0, 46, 58, 380));
    EXPECT_FALSE(any_drawn(plain, 462, 50, 639, 370));
    EXPECT_FALSE(any_drawn(plain, 50, 375, 500, 385));
    EXPECT_FALSE(any_drawn(plain, 0, 398, 639, 428));
    EXPECT_FALSE(any_drawn(plain, 462, 399, 639, 479)); // right of the message box
}

TEST_F(AdditionRuns, AdditionsAreDrawnAndDumped) {
    ASSERT_EQ(run("filter_analysis=1\n", "<passes:2><click:300,200><passes:1>hshot<Enter>"), 0);
    const std::string shot = read_file(dir / "shot.bmp");
    ASSERT_EQ(shot.size(), COLOUR_DUMP_BYTES);
    EXPECT_TRUE(any_drawn(shot, 0, 40, 58, 380));     // level values
    EXPECT_TRUE(any_drawn(shot, 50, 375, 500, 385));  // start and stop frequency
    EXPECT_TRUE(any_drawn(shot, 0, 398, 639, 428));   // status line
    EXPECT_TRUE(any_drawn(shot, 464, 400, 639, 479)); // filter analysis
    // Marker 1 at the clicked column: its symbol on the trace and its readout beside it.
    bool symbol = false, readout = false;
    for (int y = 51; y < 370; y++)
        for (int x = 297; x <= 304; x++)
            symbol = symbol || dump_colour(shot, x, y) == MARKER_1_COLOUR;
    for (int y = 50; y < 80; y++)
        for (int x = 464; x < 640; x++)
            readout = readout || dump_colour(shot, x, y) == MARKER_1_COLOUR;
    EXPECT_TRUE(symbol);
    EXPECT_TRUE(readout);
}

// Two markers on the centre point in the delta readout, then both deleted: their numbers
// stand apart, and once they are gone nothing of their readouts stays, "delta to 1" neither.
TEST_F(AdditionRuns, MarkersOnOnePointAndDeletedReadouts) {
    ASSERT_EQ(run("", "<passes:2><Ins><Ins><F10><passes:1>hboth<Enter><Del><Del>"
                      "<passes:1>hnone<Enter>"),
              0);
    const std::string both = read_file(dir / "both.bmp");
    const std::string none = read_file(dir / "none.bmp");
    ASSERT_EQ(both.size(), COLOUR_DUMP_BYTES);
    ASSERT_EQ(none.size(), COLOUR_DUMP_BYTES);
    constexpr int CENTRE_X = 60 + 200, MARKER_2_COLOUR = 13, LIGHT_GREY = 7;
    bool first = false, second = false;
    for (int y = 51; y < 370; y++) {
        bool row_first = false, row_second = false;
        for (int x = CENTRE_X - 3; x <= CENTRE_X + 4; x++) {
            row_first = row_first || dump_colour(both, x, y) == MARKER_1_COLOUR;
            row_second = row_second || dump_colour(both, x, y) == MARKER_2_COLOUR;
        }
        EXPECT_FALSE(row_first && row_second) << "row " << y;
        first = first || row_first;
        second = second || row_second;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    bool delta_line = false;
    for (int y = 50; y <= 370; y++)
        for (int x = 462; x < W; x++)
            delta_line = delta_line || dump_colour(both, x, y) == LIGHT_GREY;
    EXPECT_TRUE(delta_line);
    EXPECT_FALSE(any_drawn(none, 462, 50, W - 1, 370));
}

// Markers 1 and 2 placed left of the bandpass's peak, then marker 3 put on the highest
// reading by Home: with the band search on (by its key, or from the setup file) it stands on
// the band's highest reading, marker 2's point, and not on the peak; the band's edges are
// drawn at markers 1 and 2, and the status line says BAND.
TEST_F(AdditionRuns, BandSearchPutsHomeBetweenMarkersOneAndTwo) {
    constexpr int BAND_COLOUR = 9, MARKER_3_FREQ_ROW = 106, STATUS_ROW = 411;
    const std::string place = "<passes:2><Ins><click:160,200><Ins><click:210,200>";
    const std::string home = "<Ins><Home><passes:1>hshot<Enter>";
    const struct {
        const char *name;
        std::string extra, keys;
        const char *marker_3;
        bool band;
    } cases[] = {
        {"off", "", place + home, "3>  10.700000 MHz", false},
        {"key", "", place + "<A-b>" + home, "3>   8.200000 MHz", true},
        {"setup file", "band_search=1\n", place + home, "3>   8.200000 MHz", true},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(run(c.extra, c.keys), 0) << c.name;
        const std::string shot = read_file(dir / "shot.bmp");
        ASSERT_EQ(shot.size(), COLOUR_DUMP_BYTES) << c.name;
        const auto drawn = [&shot](int x, int y) { return dump_colour(shot, x, y) != 0; };
        EXPECT_GE(find_text(drawn, c.marker_3, MARKER_3_FREQ_ROW, 462, W - 1), 0) << c.name;
        EXPECT_EQ(find_text(drawn, "BAND", STATUS_ROW, 60, 460) >= 0, c.band) << c.name;
        // The band's colour only in the columns of markers 1 and 2, down their height.
        int edge_rows[2] = {}, elsewhere = 0;
        for (int y = 50; y <= 370; y++)
            for (int x = 60; x <= 460; x++) {
                if (dump_colour(shot, x, y) != BAND_COLOUR) continue;
                if (x == 160 || x == 210)
                    ++edge_rows[x == 210];
                else
                    ++elsewhere;
            }
        EXPECT_EQ(elsewhere, 0) << c.name;
        for (int rows : edge_rows) {
            if (c.band)
                EXPECT_GT(rows, 200) << c.name;
            else
                EXPECT_EQ(rows, 0) << c.name;
        }
    }
}

} // namespace
