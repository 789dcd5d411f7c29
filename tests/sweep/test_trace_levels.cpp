#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "display/keyboard.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/text_pieces.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

// A pass as the sweeps fill it, and the start of its sweep call on grid as the levels are
// told of it.
SweepPass pass;
void begin_on(const SweepGrid &grid) {
    lay_out_pass(&pass, grid, SWEEP_POINTS);
    levels_sweep_begun(pass);
}

class TraceLevelFiles : public ::testing::Test {
  protected:
    TempDir tmp{"trace_levels"};
    const std::filesystem::path dir = tmp.path();
    std::string save, companion;

    void SetUp() override {
        write_file(dir / "keys", "");
        ASSERT_EQ(kb_open_script((dir / "keys").c_str()), 0);
        reset_settings();
        save = (dir / "traces.sav").string();
        companion = save + LEVELS_EXT;
        std::snprintf(settings_for_tests().savetrace_fname, PATH_BUF, "%s", save.c_str());
        for (int s = 0; s < TRACE_SLOTS; s++) {
            blank_trace_mem(s);
            trace_mem_on[s] = 0;
            trace_store_request[s] = 0;
        }
    }

    // A completed pass stored into slot: point p at 10000 + p kHz and -p/10 dBm, the first
    // ten points without a reading.
    void store_pass(int slot) {
        begin_on({false, 10000, 1});
        for (int p = 0; p < SWEEP_POINTS; p++) {
            pass.trace_r[p] = p < 10 ? NOT_MEASURED : -p / 10.0;
            trace_mem[slot][p] = static_cast<int16_t>(100 + p % 50);
        }
        trace_store_request[slot] = 1;
        complete_trace_stores(pass);
    }

    std::string console_of_read() {
        testing::internal::CaptureStdout();
        for (TraceLevels &t : slot_levels)
            t.valid = false;
        read_traces();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TraceLevelFiles, LevelsSurviveBesideTheSaveFile) {
    store_pass(2);
    ASSERT_TRUE(slot_levels[2].valid);
    store_traces();
    const std::string rows = read_file(save);
    EXPECT_EQ(rows.size(), 6432u); // the save file keeps its format
    EXPECT_EQ(console_of_read(), "");
    const TraceLevels &t = slot_levels[2];
    ASSERT_TRUE(t.valid);
    EXPECT_FALSE(t.adc);
    EXPECT_FALSE(slot_levels[1].valid);
    EXPECT_TRUE(std::isnan(t.level[9]));
    EXPECT_DOUBLE_EQ(t.level[10], -1.0);
    EXPECT_DOUBLE_EQ(t.level[400], -40.0);
    EXPECT_DOUBLE_EQ(t.f[400], 10400.0);
    EXPECT_EQ(trace_mem_on[2], 1);
}

TEST_F(TraceLevelFiles, CompanionOfAnotherSaveFileOrDamagedIsIgnored) {
    store_pass(0);
    store_traces();
    // The rows changed behind the levels' back (another program, an older run).
    std::string rows = read_file(save);
    rows[100] ^= 1;
    write_file(save, rows);
    EXPECT_NE(console_of_read().find("belong to another"), std::string::npos);
    EXPECT_FALSE(slot_levels[0].valid);

    store_pass(0);
    store_traces();
    const std::string good = read_file(companion);
    const std::string damaged[] = {
        good.substr(0, good.size() / 2),                         // cut short
        good.substr(0, good.find("\nend")) + "\n",               // no end line
        "not ours\n" + good,                                     // another file
        std::string(good).replace(good.find(" -\n"), 3, " x\n"), // a level that is no number
    };
    for (const std::string &text : damaged) {
        write_file(companion, text);
        EXPECT_NE(console_of_read().find("cannot be read"), std::string::npos);
        EXPECT_FALSE(slot_levels[0].valid);
        EXPECT_EQ(trace_mem_on[0], 1); // the rows are read as always
    }
    std::filesystem::remove(companion);
    EXPECT_EQ(console_of_read(), ""); // no levels kept yet is no news
}

// A levels file larger than any companion (slots repeated for ever) is ignored once its
// limit is read, whether a file or a pipe that never ends.
TEST_F(TraceLevelFiles, InputPastItsLimitIsIgnored) {
    constexpr unsigned long long SUM = 0x1234;
    const std::string head = "trolmer trace levels 1\nsave_checksum 0000000000001234\n";
    std::string slot = "slot 1 dBm\n";
    for (int p = 0; p < SWEEP_POINTS; p++)
        slot += std::to_string(10000 + p) + ".000000 -20.00\n";
    std::string text = head;
    while (text.size() <= static_cast<size_t>(MAX_TRACE_LEVELS_FILE_BYTES))
        text += slot;
    write_file(companion, text + "end\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_levels_file(save.c_str(), SUM));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("are too long: a levels file holds at most 1048576 bytes"),
              std::string::npos)
        << out;
    EXPECT_FALSE(slot_levels[0].valid);

    // A levels file on a pipe is not read at all, so one that never ends cannot hold the
    // start either.
    std::filesystem::remove(companion);
    ASSERT_EQ(mkfifo(companion.c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_levels_file(save.c_str(), SUM));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(slot_levels[0].valid);

    // Within the limit the same slot reads as ever.
    std::filesystem::remove(companion);
    write_file(companion, head + slot + "end\n");
    EXPECT_TRUE(read_levels_file(save.c_str(), SUM));
    EXPECT_TRUE(slot_levels[0].valid);
}

// The checksum is part of the companion's format: files written by earlier runs must still
// match. Values from an independent FNV-1a (64 bit) computation; each pair of inputs that
// differ only in their last byte gives two different sums.
TEST(SaveFileChecksum, KnownAnswers) {
    std::string image(6432, '\0'); // a save file's size
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    std::string changed_at_end = image;
    changed_at_end.back() ^= 1;
    const struct {
        const char *name;
        std::string bytes;
        unsigned long long sum;
    } cases[] = {
        {"nothing", "", 0xcbf29ce484222325ull},
        {"one byte", "a", 0xaf63dc4c8601ec8cull},
        {"foobar", "foobar", 0x85944171f73967e8ull},
        {"trolmer", "trolmer", 0x5e0aa8fb0ef74784ull},
        {"trolmes", "trolmes", 0x5e0aa9fb0ef74937ull},
        {"save image", image, 0xe8353bb1d3c3e025ull},
        {"save image, last byte changed", changed_at_end, 0xe8353ab1d3c3de72ull},
    };
    for (const auto &c : cases) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
        EXPECT_EQ(save_file_checksum(bytes, c.bytes.size()), c.sum) << c.name;
    }
}

TEST_F(TraceLevelFiles, RowsFromElsewhereDropTheLevels) {
    store_pass(1);
    store_pass(3);
    blank_trace_mem(1);
    EXPECT_FALSE(slot_levels[1].valid);
    write_trace(3, (dir / "t3.txt").c_str());
    ASSERT_EQ(read_trace(3, (dir / "t3.txt").c_str()), 0);
    EXPECT_FALSE(slot_levels[3].valid);
}

TEST_F(TraceLevelFiles, ClassicWritesNoCompanion) {
    settings_for_tests().classic = 1;
    store_pass(0);
    store_traces();
    EXPECT_TRUE(std::filesystem::exists(save));
    EXPECT_FALSE(std::filesystem::exists(companion));
}

// A memory that holds levels takes its rows from them at every sweep call: at the columns
// its frequencies fall on and the rows the display gives them now.
class PlacedRows : public ::testing::Test {
  protected:
    static constexpr SweepGrid STORED = {false, 10000, 1}; // 10000 to 10400 kHz

    void SetUp() override {
        reset_settings();
        settings_for_tests().refline = -10;
        settings_for_tests().dBperdiv = 2;
        for (int s = 0; s < TRACE_SLOTS; s++) {
            blank_trace_mem(s);
            trace_mem_on[s] = 0;
            trace_store_request[s] = 0;
        }
    }
    void TearDown() override { reset_settings(); }

    // Stores a pass into slot 0 as the sweeps do: point p at 10000 + p kHz reads
    // -12 - p / 100 dBm, except where level_of gives NaN (no reading).
    void store(double (*level_of)(int p)) {
        begin_on(STORED);
        for (int p = 0; p < SWEEP_POINTS; p++) {
            const double level = level_of(p);
            pass.trace_r[p] = std::isnan(level) ? NOT_MEASURED : level;
            trace_mem[0][p] =
                std::isnan(level) ? NO_ROW : l2y(static_cast<int>(std::lround(level * 100)));
        }
        trace_store_request[0] = 1;
        complete_trace_stores(pass);
    }
    static double ramp(int p) { return -12 - p / 100.0; }
};

struct PlaceCase {
    const char *what;
    double refline, dBperdiv;
    int linear, adc, classic;
    SweepGrid grid;
    std::vector<std::pair<int, int>> rows; // point, row
};

TEST_F(PlacedRows, FollowTheSettingsAtTheirOwnFrequencies) {
    store(ramp);
    int16_t as_stored[SWEEP_POINTS];
    std::copy(trace_mem[0], trace_mem[0] + SWEEP_POINTS, as_stored);
    begin_on(STORED);
    EXPECT_TRUE(std::equal(as_stored, as_stored + SWEEP_POINTS, trace_mem[0]))
        << "nothing changed, no row moves";

    const PlaceCase cases[] = {
        // -12 dBm is 2.6 dB below the reference: 1.3 divisions and the half row.
        {"three + at 2 dB/div", -9.4, 2, 0, 0, 0, STORED, {{0, 102}, {400, 182}}},
        {"5 dB/div", 0, 5, 0, 0, 0, STORED, {{0, 146}, {400, 178}}},
        {"linear display", -10, 2, 1, 0, 0, STORED, {{0, 116}}},
        {"centre 100 points up",
         -10,
         2,
         0,
         0,
         0,
         {false, 10100, 1},
         {{0, 110}, {300, 170}, {301, NO_ROW}}},
        {"span doubled",
         -10,
         2,
         0,
         0,
         0,
         {false, 9800, 2},
         {{99, NO_ROW}, {100, 90}, {150, 110}, {300, 170}, {301, NO_ROW}}},
        {"zero span within", -10, 2, 0, 0, 0, {false, 10100, 0}, {{0, 110}, {400, 110}}},
        {"elsewhere", -10, 2, 0, 0, 0, {false, 20000, 1}, {{0, NO_ROW}, {400, NO_ROW}}},
        {"log sweep", -10, 2, 0, 0, 0, {true, 10100, 1.0001}, {{0, 110}, {1, 110}, {400, NO_ROW}}},
        {"ADC display, a memory in dBm", -10, 2, 0, 1, 0, STORED, {{0, NO_ROW}}},
        {"classic: the rows as stored", -9.4, 5, 0, 0, 1, {false, 20000, 1}, {{0, 90}, {400, 170}}},
    };
    for (const PlaceCase &c : cases) {
        settings_for_tests().refline = c.refline;
        settings_for_tests().dBperdiv = c.dBperdiv;
        settings_for_tests().linear = c.linear;
        settings_for_tests().ADC_mode = c.adc;
        settings_for_tests().classic = c.classic;
        begin_on(c.grid);
        for (const auto &[point, row] : c.rows)
            EXPECT_EQ(trace_mem[0][point], row) << c.what << ", point " << point;
        // Back to where it was stored.
        SetUp();
        store(ramp);
    }
}

// The first pass of a sweep call reads no level at the points it skips, and none beyond
// the band limits: the memory is drawn straight across the first, not beyond the second.
TEST_F(PlacedRows, SkippedPointsBridgedBandEdgesKept) {
    store([](int p) { return p > 350 || (p < 300 && p % 5 != 0) ? std::nan("") : ramp(p); });
    begin_on({false, 10000.5, 1}); // half a point to the right
    for (int x = 0; x < 350; x++)
        EXPECT_NE(trace_mem[0][x], NO_ROW) << x;
    for (int x = 350; x < SWEEP_POINTS; x++)
        EXPECT_EQ(trace_mem[0][x], NO_ROW) << x;
    // Between points 0 and 5 (-12 and -12.05 dBm), at 4.5: -12.045 dBm, not held at -12.
    EXPECT_EQ(trace_mem[0][4], 91);
}

} // namespace
