// The detector calibration: the level conversion, the loader and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "measure/det_cal.h"
#include "setup/settings.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace {

// A column of the table with max_level 0 and 10 dB steps.
void set_column(int col, std::initializer_list<int> counts) {
    // Row 0 receives the first count, the strongest level, and lev_entries becomes the length of
    // the list, so rows left by an earlier, longer column lie outside the table.
    int r = 0;
    for (int c : counts)
        det_cal[r++][col] = c;
    lev_entries = r;
}

// Base for the level tests, which share the global table, its header values and ext_atten. SetUp
// builds one column whose last three rows hold the same count, the floor; tests that need other
// columns or frequencies overwrite these values.
class DetLevel : public ::testing::Test {
  protected:
    void SetUp() override {
        max_level = 0;
        // Row r stands for max_level + r * level_incr, here -10 * r dB. Levels come back in
        // hundredths of a dB, so row 1 reads as -1000.
        level_incr = -10;
        min_level = -60;
        settings_for_tests().ext_atten = 0;
        f_entries = 1;
        set_column(0, {3000, 2500, 2000, 1500, 1000, 1000, 1000});
    }
    void TearDown() override { settings_for_tests().ext_atten = 0; }
};

TEST_F(DetLevel, OneColumnInterpolatesBetweenRowsAndStopsAtTheFloor) {
    // 2250 lies halfway between row 1 (2500) and row 2 (2000), giving -1500. 1100 lies four fifths
    // of the way from row 3 (1500) to row 4 (1000), giving -3800. Counts above row 0 stay at 0,
    // and counts at or below 1000 take the first of the equal rows, -4000.
    const struct {
        unsigned count;
        int level;
    } cases[] = {
        {4000, 0},     {3000, 0},     {2750, -500},  {2250, -1500}, {2000, -2000}, {1500, -3000},
        {1250, -3500}, {1100, -3800}, {1000, -4000}, {500, -4000},  {0, -4000},    {65535, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_level(c.count, 0), c.level) << "count " << c.count;
}

TEST_F(DetLevel, CountsAreTakenAsSixteenBits) {
    // The low 16 bits of 65536 + 2250 are 2250, hence the -1500 of the table above. Taken whole,
    // the number would exceed row 0 and read 0.
    EXPECT_EQ(get_level(65536 + 2250, 0), -1500);
}

TEST_F(DetLevel, ExternalAttenuatorRaisesEveryLevel) {
    // 20 dB adds 2000 hundredths after the lookup, at the two clamped ends as well: -1500 becomes
    // 500, the top 0 becomes 2000 and the floor -4000 becomes -2000.
    settings_for_tests().ext_atten = 20;
    EXPECT_EQ(get_level(2250, 0), 500);
    EXPECT_EQ(get_level(4000, 0), 2000);
    EXPECT_EQ(get_level(0, 0), -2000);
}

TEST_F(DetLevel, FloorRowsRightBelowTheTop) {
    // No row below row 0 lies above the floor: row 1 is the first floor row.
    set_column(0, {3000, 1000, 1000, 1000});
    EXPECT_EQ(get_level(500, 0), -1000);
    EXPECT_EQ(get_level(2000, 0), -500);
    // With a single row, the top and the floor are the same row, so there is no pair to
    // interpolate between and counts below and at it both read max_level.
    set_column(0, {3000});
    EXPECT_EQ(get_level(500, 0), 0);
    EXPECT_EQ(get_level(3000, 0), 0);
}

TEST_F(DetLevel, FloorSearchStopsAtRowTwo) {
    // Rows 1 and 2 hold the floor count too: the interpolation search starts at row 2, and
    // a reading just above the floor lies between rows 0 and 1.
    set_column(0, {3000, 1000, 1000, 1000, 1000});
    // 2000 is halfway from 3000 to 1000, and that drop spans one row, hence -500. Interpolating
    // from row 0 straight to row 2 would give -1000.
    EXPECT_EQ(get_level(2000, 0), -500);
}

TEST_F(DetLevel, ColumnsInterpolateAndExtrapolate) {
    // Columns at 1, 11 and 21 MHz; the same count reads 0, -10 and -20 dBm in them.
    min_freq = 1;
    freq_incr = 10;
    max_freq = 21;
    f_entries = 3;
    lev_entries = 3;
    const int rows[3][3] = {{2000, 4000, 6000}, {1000, 2000, 3000}, {0, 0, 0}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            det_cal[r][c] = rows[r][c];
    // Column 0 has 2000 in row 0 and column 1 has it in row 1. In column 2 it lies a third of the
    // way from 3000 (row 1) down to 0 (row 2), so the level is -1000 - 333 = -1333.
    const unsigned count = 2000;
    ASSERT_EQ(get_level(count, 0), 0);
    ASSERT_EQ(get_level(count, 1), -1000);
    ASSERT_EQ(get_level(count, 2), -1333);
    // Frequencies are passed in kHz while the header values are in MHz. 16000 kHz is halfway
    // between columns 1 and 2: the mean of -1000 and -1333, cut to -1166. 31000 kHz is one step
    // past column 2 and repeats the last difference of -333. -9000 kHz is one step below column 0
    // and goes up by 1000.
    const struct {
        double khz;
        int level;
    } cases[] = {
        {1000, 0},      {6000, -500},   {11000, -1000},
        {16000, -1166}, {21000, -1333}, {31000, -1666}, // past max_freq: the last two columns
        {-9000, 1000}, // min_freq - freq_incr: 2 x column 0 - column 1
    };
    for (const auto &c : cases)
        EXPECT_EQ(det_level(count, c.khz), c.level) << c.khz << " kHz";
}

TEST_F(DetLevel, PastTheLastColumnShortOfMaxFreqUsesTheLastTwo) {
    min_freq = 1;
    freq_incr = 10;
    max_freq = 25; // not a whole number of steps: the columns are 1, 11 and 21 MHz
    f_entries = 3;
    lev_entries = 2;
    const int rows[2][3] = {{2000, 4000, 8000}, {0, 0, 0}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            det_cal[r][c] = rows[r][c];
    // If this column were taken as the upper neighbour at 23 MHz, it would read about -966 and the
    // result would be near -793 instead of -800. The two values are close, so the exact comparison
    // matters.
    det_cal[0][3] = 60000; // a column the file never filled must not be used
    // Column 1 reads -500, column 2 -750; 23 MHz lies 0.2 steps past column 2.
    EXPECT_EQ(det_level(2000, 23000), -800);
    EXPECT_EQ(det_level(2000, 21000), -750);
}

TEST_F(DetLevel, SingleColumnIgnoresFrequency) {
    // f_entries is 1 here, so there is no second column to form a slope with, and the level of
    // column 0 stands for frequencies far above and below it.
    EXPECT_EQ(det_level(2250, 1e9), -1500);
    EXPECT_EQ(det_level(2250, -5), -1500);
}

TEST_F(DetLevel, AbsurdFrequenciesGiveADefinedAnswer) {
    min_freq = 1;
    freq_incr = 10;
    max_freq = 11;
    f_entries = 2;
    lev_entries = 1;
    // Both columns read 0 for a count of 2000, so the slope between them is zero. A huge finite
    // frequency therefore still gives 0, whereas zero times infinity is NaN. -9999 is the answer
    // expected when no number can be formed.
    det_cal[0][0] = det_cal[0][1] = 1000;
    EXPECT_EQ(det_level(2000, NAN), -9999);
    EXPECT_EQ(det_level(2000, 1e300), 0);
    EXPECT_EQ(det_level(2000, INFINITY), -9999);
}

// ---- the piece reader ----

std::string write_file(const std::string &path, const std::string &text) {
    // Binary mode puts CR, LF and NUL bytes on disk exactly as given, which the line-end and
    // garbage cases rely on.
    FILE *f = std::fopen(path.c_str(), "wb");
    // An ASSERT cannot be used in a function that returns a value, so a failed open marks the test
    // as failed and the path is still returned.
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

TEST(ReadCalLine, SplitsLongLinesAndDropsEveryCr) {
    const TempDir tmp("trolmer-detcal-");
    const std::string dir = tmp.path();
    const std::string path = write_file(dir + "/lines",
                                        "abc\r\n"     // CR LF
                                        "de\rf\n"     // a lone CR
                                        "\n"          // empty line
                                        "123456789\n" // longer than 5
                                        "12345\n"     // 5 + line end
                                        "1234\r\n"    // 4 + CR LF fits
                                        "last");      // no line end
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The limit of 5 counts kept characters. "123456789" comes in two pieces, and "12345" fills
    // the limit before its LF is read, so the LF follows as an empty piece. A dropped CR does not
    // count: "1234" with CR LF leaves no empty piece behind.
    const char *expected[] = {"abc", "def", "", "12345", "6789", "12345", "", "1234", "last"};
    // Five characters and the terminating NUL.
    char buf[6];
    for (const char *e : expected) {
        ASSERT_EQ(read_cal_line(f, buf, 5), 0) << e;
        EXPECT_STREQ(buf, e);
    }
    // The last line has no line end and is still returned with 0; -1 comes on the next call, when
    // nothing is left to read.
    EXPECT_EQ(read_cal_line(f, buf, 5), -1);
    std::fclose(f);
}

// ---- the loader ----

std::string header(double level_incr_v, double max_level_v, double min_level_v, double freq_incr_v,
                   double min_freq_v, double max_freq_v) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "* detector calibration\n"
                  "level_incr %g\nmax_level %g\nmin_level %g\n"
                  "freq_incr %g\nmin_freq %g\nmax_freq %g\n",
                  level_incr_v, max_level_v, min_level_v, freq_incr_v, min_freq_v, max_freq_v);
    return text;
}

// Cell values fall by 25 a row and rise by 1 a column, so a checked cell reveals a shifted row or
// column. Row 50, column 10 holds 3000 - 1250 + 10 = 1760.
std::string rows(int n, int columns) {
    std::string text;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < columns; c++)
            text += std::to_string(3000 - r * 25 + c) + " ";
        text += "\n";
    }
    return text;
}

struct Outcome {
    bool refused;    // gave up on the file
    int status;      // the exit status it returned
    std::string out; // what it printed
};

// Runs the loader on path; refused says it gave up with a fatal status.
Outcome run_loader(const std::string &path) {
    std::snprintf(settings_for_tests().det_cal_fname, sizeof settings.det_cal_fname, "%s",
                  path.c_str());
    // The globals outlive a run. Without this reset, a key missing from one file would keep the
    // value of the previous case, and the missing max_freq would not be reported as 0.0MHz.
    min_freq = max_freq = freq_incr = 0; // as at the start of the program
    max_level = min_level = level_incr = 0;
    testing::internal::CaptureStdout();
    const int status = init_det_cal();
    return {status != 0, status, testing::internal::GetCapturedStdout()};
}

class DetCalLoader : public ::testing::Test {
  protected:
    // Members are initialised in the order of declaration, so tmp must stand before dir, which
    // takes its path from it.
    TempDir tmp{"trolmer-detcal-"};
    const std::string dir = tmp.path();
    std::string file(const std::string &text) { return write_file(dir + "/det.cal", text); }
};

TEST_F(DetCalLoader, RefusalsEndTheProgramWithTheirMessage) {
    // This header asks for (-80 - 10) / -1 + 1 = 91 rows and (101 - 1) / 10 + 1 = 11 columns,
    // which is why the cases below are built around rows(91, 11).
    const std::string good_header = header(-1, 10, -80, 10, 1, 101);
    const std::string long_line(100000, '7');
    std::string garbage;
    // The multiplier is odd, so any 256 successive bytes hold each byte value once, NUL and line
    // ends included.
    for (int i = 0; i < 5000; i++)
        garbage += static_cast<char>((i * 7919) & 0xFF);
    // Rows and columns in the messages count from 1: after 50 good rows the fault is in row 51,
    // column 1, and "1 2 3" as the fourth row fails at column 4. A max_freq of 901 asks for 91
    // columns, and a min_level of -200 for 211 rows. An empty line among the rows is a bad row,
    // unlike a comment line, which is skipped.
    const struct {
        const char *what;
        std::string text;
        std::string message;
    } cases[] = {
        {"empty file", "", "\nERROR: invalid header in calibration data:\n"},
        {"missing key", "level_incr -1\nmax_level 10\nmin_level -80\nfreq_incr 10\nmin_freq 1\n",
         "\nERROR: invalid header in calibration data:\n"
         "  min_freq:   1.0MHz\n  max_freq:   0.0MHz\n freq_incr:  10.0MHz\n"
         " min_level: -80.0dBm\n max_level:  10.0dBm\nlevel_incr:  -1.0dBm\n"},
        {"infinite values",
         "level_incr -1\nmax_level 1e999\nmin_level -nan\nfreq_incr 10\nmin_freq 1\n"
         "max_freq -inf\n" +
             rows(91, 11),
         "\nERROR: invalid header in calibration data:\n"},
        {"step too small", header(-0.05, 10, -80, 10, 1, 101),
         "\nERROR: level increment too small in calibration data!\n"},
        {"sign", header(1, 10, -80, 10, 1, 101),
         "\nERROR: inconsistent level increment sign in calibration data!\n"},
        {"91 columns", header(-1, 10, -80, 10, 1, 901),
         "\nERROR: invalid frequency step in calibration data!\n"},
        {"absurd columns", header(-1, 10, -80, 1e-300, 1, 101),
         "\nERROR: invalid frequency step in calibration data!\n"},
        {"no rows", header(1, -80, 10, 10, 1, 101),
         "\nERROR: no level entries in calibration data!\n"},
        {"short file", good_header + rows(50, 11),
         "\nERROR: bad data format in 51. row, 1. column.\n"},
        {"short row", good_header + rows(3, 11) + "1 2 3\n" + rows(87, 11),
         "\nERROR: bad data format in 4. row, 4. column.\n"},
        {"empty line between rows", good_header + rows(3, 11) + "\n" + rows(88, 11),
         "\nERROR: bad data format in 4. row, 1. column.\n"},
        {"nan cell", good_header + "nan" + rows(91, 11),
         "\nERROR: bad data format in 1. row, 1. column.\n"},
        {"too many rows", header(-1, 10, -200, 10, 1, 101) + rows(211, 11),
         "\nERROR: too many level entries in calibration data!\n"},
        {"long line in header", "level_incr -1\n" + long_line + "\n" + rows(91, 11),
         "\nERROR: invalid header in calibration data:\n"},
        {"overlong number", good_header + long_line + "\n",
         "\nERROR: bad data format in 1. row, 1. column.\n"},
        {"binary garbage", garbage, "\nERROR: invalid header in calibration data:\n"},
        // Empty lines that go on for ever, as from a device, and comment rows beyond any
        // real table.
        {"header that never ends", std::string(static_cast<size_t>(MAX_CAL_FILE_BYTES) + 1, '\0'),
         "\nERROR: calibration data too long!\n"},
        {"rows that never end",
         good_header +
             [] {
                 // The comments alone reach MAX_CAL_FILE_BYTES, so with the header in front the
                 // file is longer than the limit before a single row of numbers appears.
                 std::string comments;
                 while (comments.size() < static_cast<size_t>(MAX_CAL_FILE_BYTES))
                     comments += "* " + std::string(900, 'c') + "\n";
                 return comments;
             }(),
         "\nERROR: calibration data too long!\n"},
    };
    for (const auto &c : cases) {
        // Each case overwrites the same det.cal, so the file must be loaded before the next round.
        const Outcome o = run_loader(file(c.text));
        EXPECT_TRUE(o.refused) << c.what;
        EXPECT_EQ(o.status, 3) << c.what;
        // rfind with position 0 matches at the start alone, which makes this a prefix test.
        EXPECT_EQ(o.out.rfind("loading detector calibration table...", 0), 0u) << c.what;
        // A search, not a comparison: the header refusal goes on to print the values it read, and
        // most of those cases give just its first line.
        EXPECT_NE(o.out.find(c.message), std::string::npos) << c.what << ": " << o.out;
    }
}

TEST_F(DetCalLoader, MissingFile) {
    const Outcome o = run_loader(dir + "/nowhere.cal");
    EXPECT_TRUE(o.refused);
    EXPECT_EQ(o.status, 3);
    // The whole output is compared: when the file cannot be opened, the "loading" line is not
    // printed.
    EXPECT_EQ(o.out, "ERROR: cannot open '" + dir + "/nowhere.cal' for detector calibration.\n");
}

TEST_F(DetCalLoader, LoadsAGoodFileAndReportsTheRowCount) {
    // 40 + 51 rows make the 91 the header asks for, with a comment between the blocks that must
    // not count. Reading stops after the 91st row, so the junk behind it does no harm.
    const std::string text = "* comment\n\n" + header(-1, 10, -80, 10, 1, 101) + "* between\n" +
                             rows(40, 11) + "* between rows\n" + rows(51, 11) + "trailing junk\n";
    const Outcome o = run_loader(file(text));
    EXPECT_FALSE(o.refused);
    const std::string closing = "91 lines read.\n";
    // Guards the subtraction below: with a shorter output it would wrap around, and substr would
    // throw.
    ASSERT_GE(o.out.size(), closing.size());
    EXPECT_EQ(o.out.substr(o.out.size() - closing.size()), closing) << o.out;
    // In this process too, to see the table.
    std::snprintf(settings_for_tests().det_cal_fname, sizeof settings.det_cal_fname, "%s",
                  (dir + "/det.cal").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(init_det_cal(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lev_entries, 91);
    EXPECT_EQ(f_entries, 11);
    // Cells are stored as tenths of a count, so 3000 in the file becomes 30000.
    EXPECT_EQ(det_cal[0][0], 30000);
    // The second block starts again at 3000, so table row 90 is its row 50.
    EXPECT_EQ(det_cal[90][10], (3000 - 50 * 25 + 10) * 10);
}

TEST_F(DetCalLoader, HeaderKeysInAnyOrderAnyCaseAndCrLf) {
    // Levels 0 to -2 in steps of -1 make three rows, and equal frequencies with a zero step make
    // one column. With one number wanted per row, "junk" after 2000 is ignored.
    std::string text = "* c\r\n\r\nMAX_LEVEL=0\r\nMin_Freq: 1\r\nmax_freq 1\r\nFREQ_INCR 0\r\n"
                       "level_increment -1\r\nmin_level -2\r\n"
                       "2000 junk\r\n*\r\n1990.5\r\n1000\r\n";
    std::snprintf(settings_for_tests().det_cal_fname, sizeof settings.det_cal_fname, "%s",
                  file(text).c_str());
    for (int frac : {1, 0}) {
        settings_for_tests().frac_adc = frac;
        testing::internal::CaptureStdout();
        EXPECT_EQ(init_det_cal(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(f_entries, 1);
        EXPECT_EQ(lev_entries, 3);
        EXPECT_EQ(det_cal[0][0], 20000);
        // With frac_adc off the fraction is dropped before the scaling by ten: 1990.5 becomes
        // 1990, then 19900.
        EXPECT_EQ(det_cal[1][0], frac ? 19905 : 19900);
    }
    settings_for_tests().frac_adc = 1;
}

TEST_F(DetCalLoader, CellsOutsideTheCountRangeSaturate) {
    // Scaled by ten, 7000 would be 70000, above the 16-bit maximum of 65535. The negative cell
    // goes to 0 and 1e300 to the same maximum as 7000.
    std::snprintf(settings_for_tests().det_cal_fname, sizeof settings.det_cal_fname, "%s",
                  file(header(-1, 0, -2, 0, 1, 1) + "-5\n7000\n1e300\n").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(init_det_cal(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(det_cal[0][0], 0);
    EXPECT_EQ(det_cal[1][0], 65535);
    EXPECT_EQ(det_cal[2][0], 65535);
}

} // namespace
