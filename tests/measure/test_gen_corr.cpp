// The generator level correction: lookup, loading, measuring and writing the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_adc.h"
#include "measure/det_cal.h"
#include "measure/gen_calibrate.h"
#include "measure/gen_corr.h"
#include "measure/level.h"
#include "setup/settings.h"
#include "tests/as_user.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void write_file(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves this helper, not the calling test, which carries on without the file.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string read_file(const std::string &path) {
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    // The marker makes a missing file differ from an empty one when the text is compared.
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// Points the global settings at a file in a folder of the test's own. TearDown switches the
// correction off again, because the settings and the table are shared by the tests of this
// process.
class GenCorr : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer-gencorr-"};
    const std::string dir = tmp.path();
    std::string name = dir + "/gen.zer";
    void SetUp() override {
        // The 1000 entries spread evenly over 50 to 25000 kHz, end points included, so neighbours
        // are 24950 / 999, about 24.97 kHz, apart.
        settings_for_tests().gencorr_min_f = 50;
        settings_for_tests().gencorr_max_f = 25000;
        gencorr_loaded = 0;
        settings_for_tests().do_gencorr = 1;
        std::snprintf(settings_for_tests().gen_cal_fname, sizeof settings.gen_cal_fname, "%s",
                      name.c_str());
        // Entry i holds i, so gen_correct returns the index it picked, and a nonzero entry that a
        // load should have replaced shows up.
        for (int i = 0; i < GEN_CORR_ENTRIES; i++)
            gen_corr_table[i] = i;
    }
    void TearDown() override {
        settings_for_tests().do_gencorr = 0;
        settings_for_tests().do_sinx = 1;
        gencorr_loaded = 0;
    }
    // Loads the file and returns what was printed.
    std::string load() {
        testing::internal::CaptureStdout();
        init_gen_corr();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(GenCorr, LookupTakesTheEntryAtOrBelowAndTheNearerEnd) {
    // 100 kHz is 2.002 steps above the start and takes entry 2. 12525 kHz is at 499.5 and takes
    // 499, so the index is cut, not rounded. Frequencies outside the range take the nearer end,
    // and NaN takes entry 0.
    const struct {
        double khz;
        int entry;
    } cases[] = {{50, 0}, {25000, 999}, {100, 2}, {10, 0}, {30000, 999}, {12525, 499}, {NAN, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(gen_correct(c.khz), c.entry) << c.khz;
}

TEST_F(GenCorr, EmptyRangeGivesEntryZero) {
    // Equal limits leave a span of zero to divide by, and the limits below are reversed; both must
    // give entry 0.
    settings_for_tests().gencorr_max_f = settings.gencorr_min_f;
    EXPECT_EQ(gen_correct(100), 0);
    settings_for_tests().gencorr_max_f = 10;
    EXPECT_EQ(gen_correct(100), 0);
}

TEST_F(GenCorr, LoadsLinesWithJunkShortAndLong) {
    write_file(name, "  12\n"
                     "-7 dB\r\n"
                     "abc\n"
                     "\n" +
                         std::string("5") + std::string(76, ' ') + "\n" // 77: its end is a line
                         + "8" + std::string(80, 'x') + "\n"            // the rest is a line
                         + "99999999999\n" + "3");
    EXPECT_EQ(load(), "loading generator level correction table...\n");
    EXPECT_EQ(gencorr_loaded, 1);
    // Each piece of at most 77 characters fills one entry, and one without a leading number gives
    // 0. The 5 with 76 spaces fills a piece, so its line end makes the 0 after it. The 81
    // characters starting with 8 split into 8 and a rest of x, again 0. 99999999999 saturates at
    // the largest int.
    const int expected[] = {12, -7, 0, 0, 5, 0, 8, 0, 2147483647, 3, 0, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(gen_corr_table[i], expected[i]) << "entry " << i;
    // SetUp left 999 here, so the zero shows that entries beyond the end of the file are cleared.
    EXPECT_EQ(gen_corr_table[999], 0);
}

TEST_F(GenCorr, LinesAfterTheThousandthAreIgnored) {
    std::string text;
    for (int i = 0; i < 1200; i++)
        text += std::to_string(i + 1) + "\n";
    write_file(name, text);
    load();
    EXPECT_EQ(gen_corr_table[0], 1);
    EXPECT_EQ(gen_corr_table[999], 1000);
}

TEST_F(GenCorr, BinaryJunkAndAHugeLineDoNoHarm) {
    std::string text(100000, '9');
    for (int i = 0; i < 3000; i++)
        text += static_cast<char>((i * 131) & 0xFF);
    write_file(name, text);
    load();
    EXPECT_EQ(gencorr_loaded, 1);
    // The first piece is 77 nines, far beyond an int, and saturates instead of wrapping.
    EXPECT_EQ(gen_corr_table[0], 2147483647);
}

TEST_F(GenCorr, NotLoadedWhenOffOrMissing) {
    write_file(name, "5\n");
    settings_for_tests().do_gencorr = 0;
    EXPECT_EQ(load(), "");
    EXPECT_EQ(gen_corr_table[0], 0);
    EXPECT_EQ(gencorr_loaded, 0);
    settings_for_tests().do_gencorr = 1;
    std::snprintf(settings_for_tests().gen_cal_fname, sizeof settings.gen_cal_fname, "%s",
                  (dir + "/none.zer").c_str());
    EXPECT_EQ(load(), "");
    // SetUp left 5 here: the table is cleared even though nothing is loaded, so no old correction
    // survives.
    EXPECT_EQ(gen_corr_table[5], 0);
    EXPECT_EQ(gencorr_loaded, 0);
}

TEST_F(GenCorr, WriteThenLoadGivesTheSameTable) {
    // A negative entry out of line with its neighbours checks both the sign and the position on
    // the way out and back.
    gen_corr_table[3] = -1234;
    ASSERT_EQ(write_gen_lookup(), 0);
    const std::string text = read_file(name);
    EXPECT_EQ(text.substr(0, 12), "0\n1\n2\n-1234\n");
    EXPECT_EQ(text.substr(text.size() - 4), "999\n");
    // One directory entry means that gen.zer is alone in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "temporary file left behind";
    // 77 occurs at neither checked entry, so the right values afterwards must come from the file.
    for (int &e : gen_corr_table)
        e = 77;
    load();
    EXPECT_EQ(gen_corr_table[3], -1234);
    EXPECT_EQ(gen_corr_table[999], 999);
}

TEST_F(GenCorr, FailedWriteKeepsTheOldFileAndSaysSo) {
    // A file the user may not write in a folder the user may: not replaced, and the -1
    // keeps the calibration command from recording do_gencorr=1.
    write_file(name, "old\n");
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    ASSERT_TRUE(give_to_user(dir) && give_to_user(name));
    // The result tells which check failed: 1 for the return value, 2 for the message, 0 when both
    // are right.
    EXPECT_EQ(as_user([] {
                  testing::internal::CaptureStdout();
                  const int result = write_gen_lookup();
                  const std::string out = testing::internal::GetCapturedStdout();
                  if (result != -1) return 1;
                  return out == "Cannot write \"" + std::string(settings.gen_cal_fname) +
                                     "\"! Permission denied\n"
                             ? 0
                             : 2;
              }),
              0);
    EXPECT_EQ(read_file(name), "old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A full disk.
    std::snprintf(settings_for_tests().gen_cal_fname, sizeof settings.gen_cal_fname, "/dev/full");
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_gen_lookup(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot write \"/dev/full\"! No space left on device\n");

    // The name itself is a directory: nothing is replaced and no temporary file stays.
    const std::string dir_name = dir + "/sub";
    ASSERT_EQ(mkdir(dir_name.c_str(), 0755), 0);
    std::snprintf(settings_for_tests().gen_cal_fname, sizeof settings.gen_cal_fname, "%s",
                  dir_name.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_gen_lookup(), -1);
    testing::internal::GetCapturedStdout();
    // The two entries are gen.zer from the first part and the directory sub.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_empty(dir_name));

    // The folder itself does not exist, so there is nowhere to create the file, and the result is
    // again -1.
    std::snprintf(settings_for_tests().gen_cal_fname, sizeof settings.gen_cal_fname, "%s",
                  (dir + "/no/such.zer").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_gen_lookup(), -1);
    testing::internal::GetCapturedStdout();
}

TEST_F(GenCorr, LinkPlantedAtAGuessableTemporaryNameIsNotFollowed) {
    const std::string victim = dir + "/victim";
    write_file(victim, "keep me\n");
    // Opening this name for writing would follow the link and overwrite the victim, so its
    // unchanged text shows that the table took another way to its file.
    ASSERT_EQ(symlink(victim.c_str(), (name + ".tmp").c_str()), 0);
    ASSERT_EQ(write_gen_lookup(), 0);
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_EQ(read_file(name).substr(0, 4), "0\n1\n");
}

TEST_F(GenCorr, CalibrationStoresReferenceMinusTheMeanReading) {
    // A one-column table where 200 counts read -12.62 dBm and the floor, 100 counts, -12.63.
    max_level = -12.625;
    level_incr = -0.01;
    f_entries = 1;
    lev_entries = 2;
    det_cal[0][0] = 2000;
    det_cal[1][0] = 1000;
    settings_for_tests().ext_atten = 0;
    settings_for_tests().wait_states = 0;
    settings_for_tests().ADC_mode = 0;
    settings_for_tests().logsweep = 0;
    // The 3000 conversions make three readings for each of the 1000 entries, so each entry sees
    // the whole cycle: -1262, -1262 and -1263, with a mean of -1262.33. The reference of -1050
    // minus that mean is 212.33, stored as 212.
    fake_adc::install({200, 200, 100});
    // Set to 1 first, so that the 0 checked below must come from gen_calibrate.
    settings_for_tests().do_sinx = 1;
    gen_calibrate(-10.5);
    EXPECT_EQ(fake_adc::conversions, 3000);
    EXPECT_EQ(settings.do_sinx, 0);
    EXPECT_EQ(settings.do_gencorr, 1);
    EXPECT_EQ(gencorr_loaded, 1);
    EXPECT_EQ(gen_corr_table[0], 212);
    EXPECT_EQ(gen_corr_table[999], 212);
    // next_count keeps running, but with one count in the list its remainder is 0, so the next
    // conversion gives 200. That reads -1262, and the stored 212 brings it to the reference,
    // -1050.
    fake_adc::counts = {200};
    EXPECT_EQ(read_level(5000), -1050);
}

} // namespace
