#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "display/keyboard.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/text_pieces.h"
#include "sweep/lin_sweep.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"
#include "sweep/trace_levels.h"
#include "tests/sweep/endless_pipe.h"
#include "tests/test_files.h"

namespace {

class TraceLevelFiles : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    std::string save, companion;

    void SetUp() override {
        char tmpl[] = "/tmp/trace_levelsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        write_file(dir / "keys", "");
        ASSERT_EQ(kb_open_script((dir / "keys").c_str()), 0);
        reset_settings();
        save = (dir / "traces.sav").string();
        companion = save + LEVELS_EXT;
        std::snprintf(savetrace_fname, PATH_BUF, "%s", save.c_str());
        for (int s = 0; s < TRACE_SLOTS; s++) {
            blank_trace_mem(s);
            trace_mem_on[s] = 0;
            trace_store_request[s] = 0;
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A completed pass stored into slot: point p at 10000 + p kHz and -p/10 dBm, the first
    // ten points without a reading.
    void store_pass(int slot) {
        levels_sweep_begun({false, 10000, 1});
        for (int p = 0; p < SWEEP_POINTS; p++) {
            trace_r[p] = p < 10 ? NOT_MEASURED : -p / 10.0;
            trace_mem[slot][p] = static_cast<int16_t>(100 + p % 50);
        }
        trace_store_request[slot] = 1;
        complete_trace_stores();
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

    std::filesystem::remove(companion);
    EndlessPipe pipe(companion, head, slot);
    ASSERT_TRUE(pipe.made());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_levels_file(save.c_str(), SUM));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("are too long"), std::string::npos) << out;
    EXPECT_GE(pipe.written(), MAX_TRACE_LEVELS_FILE_BYTES);
    EXPECT_FALSE(slot_levels[0].valid);

    // Within the limit the same slot reads as ever.
    std::filesystem::remove(companion);
    write_file(companion, head + slot + "end\n");
    EXPECT_TRUE(read_levels_file(save.c_str(), SUM));
    EXPECT_TRUE(slot_levels[0].valid);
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
    classic = 1;
    store_pass(0);
    store_traces();
    EXPECT_TRUE(std::filesystem::exists(save));
    EXPECT_FALSE(std::filesystem::exists(companion));
}

} // namespace
