// The level reading: averaging, trims, ADC mode and the frequency corrections.
#include <gtest/gtest.h>

#include <string>

#include "fake_adc.h"
#include "measure/det_cal.h"
#include "measure/gen_corr.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "tests/settings_for_tests.h"

namespace {

// Feeds read_level scripted ADC counts over a tiny detector table and checks the integer it
// returns: a level in hundredths of a dB or, in ADC mode, the trimmed count. The settings, the
// detector table and gen_corr_table are globals written directly: SetUp resets the settings and
// lays down a one-entry table that reads -2000, and the tests then set what they examine. The
// later tests check which corrections combine, and compare the sin x/x and emphasis arithmetic
// with long double versions. Tests that fill gen_corr_table zero the entry at their end, because
// TearDown leaves it alone.
class ReadLevel : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_adc::install({100});
        reset_settings();
        // Off here, so that a reading holds the converted level alone unless a test turns the
        // correction on.
        settings_for_tests().do_sinx = 0;
        // One row: every reading converts to max_level.
        constant_table(-20);
    }
    void TearDown() override {
        settings_for_tests().wait_states = 0;
        settings_for_tests().ADC_mode = 0;
        settings_for_tests().use_if = 0;
        settings_for_tests().do_gencorr = 0;
        settings_for_tests().do_sinx = 1;
        settings_for_tests().logsweep = 0;
        settings_for_tests().do_emphasis = 0;
        settings_for_tests().AD_gain_trim = 1;
        settings_for_tests().AD_offset_trim = 0;
    }
    // With a single entry of 0 there is nothing to interpolate, so a dbm of -20 reads -2000 at any
    // frequency and corrections show as plain differences from it.
    static void constant_table(double dbm) {
        max_level = dbm;
        level_incr = -1;
        f_entries = 1;
        lev_entries = 1;
        det_cal[0][0] = 0;
    }
    // Two columns at 1 and 11 MHz; a count of 100 reads 0 dBm in the first, -5 in the second,
    // and 0 or less reads the floor, -10 dBm.
    static void two_column_table() {
        max_level = 0;
        level_incr = -10;
        min_freq = 1;
        freq_incr = 10;
        max_freq = 11;
        f_entries = 2;
        lev_entries = 2;
        // The first index is the level row, the second the frequency column, and entries are
        // tenths of a count. A count of 100 is 1000 tenths: the top entry of the first column, but
        // halfway between 2000 and 0 in the second, hence -5 dBm.
        det_cal[0][0] = 1000;
        det_cal[0][1] = 2000;
        det_cal[1][0] = det_cal[1][1] = 0;
    }
};

TEST_F(ReadLevel, AveragesWaitStatesPlusOneConversionsInTenths) {
    settings_for_tests().ADC_mode = 1;
    settings_for_tests().wait_states = 2;
    fake_adc::counts = {1000, 1001, 1001};
    // The sum 3002 over three conversions is 10006 tenths after truncation. The trim is in tenths
    // too, so 10010 gives 1001, while a whole-count average of 1000 would give 10004 and read
    // 1000.
    settings_for_tests().AD_offset_trim =
        4; // 10006 + 4 reaches 1001; an average of whole counts would not
    EXPECT_EQ(read_level(1000), 1001);
    EXPECT_EQ(fake_adc::conversions, 3);
}

TEST_F(ReadLevel, AdcModeTrims) {
    settings_for_tests().ADC_mode = 1;
    // Gain and offset act on tenths of a count, and the result is truncated toward zero: 26500 + 5
    // still reads 2650, and 0 - 25 reads -2, not -3. The huge gain checks that the product is
    // limited before it becomes an integer.
    const struct {
        int count;
        double gain, offset;
        int result;
    } cases[] = {
        {2650, 1, 0, 2650}, {2650, 1, 5, 2650},          {2650, 0.5, 0, 1325},
        {0, 1, -25, -2},    {4095, 1e300, 0, LEVEL_MAX},
    };
    for (const auto &c : cases) {
        fake_adc::counts = {c.count};
        settings_for_tests().AD_gain_trim = c.gain;
        settings_for_tests().AD_offset_trim = c.offset;
        EXPECT_EQ(read_level(1000), c.result) << c.count << " " << c.gain << " " << c.offset;
    }
}

TEST_F(ReadLevel, WaitStatesOutsideTheirRangeAreLimited) {
    settings_for_tests().ADC_mode = 1;
    fake_adc::counts = {7};
    // A negative value counts as 0 wait states, which still takes one conversion; 5000 is cut to
    // 3000, so 3001 conversions follow.
    settings_for_tests().wait_states = -5;
    EXPECT_EQ(read_level(1000), 7);
    EXPECT_EQ(fake_adc::conversions, 1);
    // The counter runs on across readings, so it is cleared before the second one.
    fake_adc::conversions = 0;
    settings_for_tests().wait_states = 5000;
    EXPECT_EQ(read_level(1000), 7);
    EXPECT_EQ(fake_adc::conversions, 3001);
}

TEST_F(ReadLevel, SinxCorrectionUsesTheGeneratorFrequency) {
    fake_adc::counts = {100};
    settings_for_tests().do_sinx = 1;
    // The term is 20 log10(a / sin a) with a = pi * f / fref. At 25 MHz, half the 50 MHz clock, a
    // is pi/2 and the term 3.92 dB; at 12.5 MHz it is 0.91 dB. At 0 and 1e-9 kHz the ratio is 0/0
    // or practically 1, and nothing may be added.
    const struct {
        double khz;
        int level;
    } cases[] = {{12500, -2000 + 91}, {25000, -2000 + 392}, {0, -2000}, {1e-9, -2000}};
    for (const auto &c : cases)
        EXPECT_EQ(read_level(c.khz), c.level) << c.khz;
    // The offset moves the displayed frequency away from the generator's.
    settings_for_tests().fofs = 12500;
    // 12.5 MHz displayed plus the 12.5 MHz offset puts the generator at 25 MHz, so 3.92 dB is
    // added instead of 0.91.
    EXPECT_EQ(read_level(12500), -2000 + 392);
    settings_for_tests().fofs = 0;
}

TEST_F(ReadLevel, GeneratorCorrectionReplacesSinx) {
    fake_adc::counts = {100};
    settings_for_tests().do_sinx = 1;
    settings_for_tests().do_gencorr = 1;
    settings_for_tests().gencorr_min_f = 50;
    settings_for_tests().gencorr_max_f = 25000;
    // Entry 999 belongs to gencorr_max_f, so a reading at 25 MHz takes it exactly. do_sinx stays
    // on: a sum of both corrections would read 392 higher.
    gen_corr_table[999] = 123;
    EXPECT_EQ(read_level(25000), -2000 + 123);
    gen_corr_table[999] = 0;
}

TEST_F(ReadLevel, IntermediateFrequencyDetector) {
    two_column_table();
    fake_adc::counts = {100};
    settings_for_tests().do_sinx = 1;
    EXPECT_EQ(read_level(11000), -500 + 70); // at 11 MHz, with the sin x/x term
    settings_for_tests().use_if = 1;
    settings_for_tests().f_if = 1000;
    // The 1 MHz column applies although the reading is asked for at 11 MHz, where the second
    // column would give -500.
    EXPECT_EQ(read_level(11000), 0); // looked up at f_if, no sin x/x
    settings_for_tests().do_gencorr = 1;
    settings_for_tests().gencorr_min_f = 50;
    settings_for_tests().gencorr_max_f = 25000;
    gen_corr_table[999] = -45;
    // The table still goes by the sweep frequency, not f_if, and a frequency above gencorr_max_f
    // takes the last entry.
    EXPECT_EQ(read_level(30000), -45);
    gen_corr_table[999] = 0;
}

TEST_F(ReadLevel, TrimmedReadingIsLimitedToTheCountRange) {
    two_column_table();
    fake_adc::counts = {0};
    settings_for_tests().AD_offset_trim = -100; // wrapped to 16 bits this would read max_level
    // 0 - 100 tenths is limited to 0, which is the floor row: -10 dBm.
    EXPECT_EQ(read_level(1000), -1000);
    fake_adc::counts = {4095};
    settings_for_tests().AD_gain_trim = 100; // far above 65535 tenths
    // 40950 tenths times 100, less the trim of 100 still in force, is 4094900; limited, it lands
    // on the top row, 0 dBm.
    EXPECT_EQ(read_level(1000), 0);
}

TEST_F(ReadLevel, EmphasisSlopeInLogSweeps) {
    fake_adc::counts = {100};
    settings_for_tests().do_emphasis = 1;
    settings_for_tests().emphasis_dB = 6;
    settings_for_tests().emphasis_f0 = 1000;
    settings_for_tests().logsweep = 0;
    EXPECT_EQ(read_level(2000), -2000);
    settings_for_tests().logsweep = 1;
    // The slope is 6 dB per octave from emphasis_f0, negative below it. At 10 MHz, 3.32 octaves
    // add 1993.16, and the sum of -6.84 truncates to -6; truncating the term first would give -7.
    const struct {
        double khz;
        int level;
    } cases[] = {{1000, -2000}, {2000, -1400}, {500, -2600}, {10000, -6}};
    for (const auto &c : cases)
        EXPECT_EQ(read_level(c.khz), c.level) << c.khz;
    settings_for_tests().emphasis_dB = 0;
    settings_for_tests().emphasis_f0 = 1;
}

// One decision says which corrections are in force, and the reading applies exactly those:
// at 25 MHz the table adds 1.23 dB, the roll-off 3.92 dB, the emphasis 6 dB (an octave above
// its 12.5 MHz) and the attenuator 10 dB, so the level shows which were added.
TEST_F(ReadLevel, AppliesExactlyTheCorrectionsInForce) {
    settings_for_tests().gencorr_min_f = 50;
    settings_for_tests().gencorr_max_f = 25000;
    gen_corr_table[999] = 123;
    settings_for_tests().emphasis_f0 = 12500;
    // The cases pin down the rules: the table or use_if rules out the roll-off, emphasis needs a
    // log sweep and a slope other than 0, the attenuator counts only when it is not 0, and ADC
    // mode switches everything off, the detector included.
    const struct {
        int adc, use_if, gencorr, sinx, log, emphasis;
        double atten, emphasis_db;
        Corrections in_force; // detector, attenuator, table, roll-off, emphasis
    } cases[] = {
        {0, 0, 0, 1, 0, 1, 0, 6, {true, false, false, true, false}},
        {0, 0, 0, 1, 1, 1, 10, 6, {true, true, false, true, true}},
        {0, 0, 1, 1, 1, 0, 10, 6, {true, true, true, false, false}},
        {0, 1, 0, 1, 1, 1, 0, 6, {true, false, false, false, true}},
        {0, 1, 1, 0, 0, 0, 10, 0, {true, true, true, false, false}},
        {0, 0, 0, 0, 1, 1, 0, 0, {true, false, false, false, false}}, // 0 dB/oct: off
        {1, 0, 1, 1, 1, 1, 10, 6, {false, false, false, false, false}},
    };
    for (const auto &c : cases) {
        settings_for_tests().ADC_mode = c.adc;
        settings_for_tests().use_if = c.use_if;
        settings_for_tests().do_gencorr = c.gencorr;
        settings_for_tests().do_sinx = c.sinx;
        settings_for_tests().logsweep = c.log;
        settings_for_tests().do_emphasis = c.emphasis;
        settings_for_tests().emphasis_dB = c.emphasis_db;
        settings_for_tests().ext_atten = c.atten;
        const Corrections got = corrections_in_force();
        const Corrections &want = c.in_force;
        const std::string label = "adc " + std::to_string(c.adc) + " if " +
                                  std::to_string(c.use_if) + " table " + std::to_string(c.gencorr) +
                                  " log " + std::to_string(c.log);
        EXPECT_EQ(got.detector, want.detector) << label;
        EXPECT_EQ(got.attenuator, want.attenuator) << label;
        EXPECT_EQ(got.gen_corr, want.gen_corr) << label;
        EXPECT_EQ(got.sinx, want.sinx) << label;
        EXPECT_EQ(got.emphasis, want.emphasis) << label;
        // The level is built from the wanted flags, so a correction that is reported but not
        // added, or added but not reported, fails here. With attenuator, roll-off and emphasis it
        // is -2000 + 1000 + 392 + 600 = -8.
        const int expected = !want.detector ? 100
                                            : -2000 + (want.attenuator ? 1000 : 0) +
                                                  (want.gen_corr ? 123 : 0) +
                                                  (want.sinx ? 392 : 0) + (want.emphasis ? 600 : 0);
        EXPECT_EQ(read_level(25000), expected) << label;
    }
    gen_corr_table[999] = 0;
    settings_for_tests().ext_atten = 0;
    settings_for_tests().emphasis_dB = 0;
    settings_for_tests().emphasis_f0 = 1;
}

// The corrections as described, all in extended precision.
int extended_sinx(double dds) {
    const long double a = dds * 3.141592653589793238462643383279502884L / hw_settings.fref;
    // Near 0 and at the clock frequency the sine vanishes, and beyond the clock it turns negative,
    // where the logarithm has no value. The negated comparisons catch a NaN as well.
    if (!(a > 1e-10L) || !(sinl(a) > 1e-10L)) return 0;
    return static_cast<int>(2000 * log10l(a / sinl(a)));
}
int extended_emphasis(int level, double f) {
    // The level is inside the cast: the sum is truncated, not the emphasis term alone, which
    // matters when the sum is negative.
    return static_cast<int>(level + logl(static_cast<long double>(f) / settings.emphasis_f0) *
                                        (100 * static_cast<long double>(settings.emphasis_dB)) /
                                        0.693147180559945309417232121458176568L);
}

TEST_F(ReadLevel, CorrectionsTruncateAsInExtendedPrecision) {
    settings_for_tests().do_sinx = 1;
    int mismatches = 0;
    // The count of mismatches is shared with the emphasis loops below and stops the output after
    // five, so a broad failure does not print thousands of lines.
    for (int i = 0; i < 20000 && mismatches < 5; i++) {
        const double f = i * 2.5 + (i % 7) * 0.125; // 0 to 50 MHz, the whole clock period
        const int expected = -2000 + extended_sinx(f);
        const int got = read_level(f);
        if (got != expected) mismatches++;
        EXPECT_EQ(got, expected) << f << " kHz";
    }
    settings_for_tests().do_sinx = 0;
    settings_for_tests().logsweep = 1;
    settings_for_tests().do_emphasis = 1;
    for (double db : {6.0, -3.0, 0.37, 20.0}) {
        settings_for_tests().emphasis_dB = db;
        for (double f0 : {1000.0, 333.0}) {
            settings_for_tests().emphasis_f0 = f0;
            for (int i = 1; i < 3000 && mismatches < 5; i++) {
                // Odd i gives whole octaves above f0, where the exact sum can be a whole number
                // and the smallest rounding error shows: at 6 dB, i = 5 gives 32 * f0 and -2000 +
                // 3000 = 1000, and a hair less would truncate to 999. Even i covers frequencies in
                // between.
                const double f = i % 2 ? f0 * (1 << (i % 12)) : i * 17.5;
                const int got = read_level(f);
                if (got != extended_emphasis(-2000, f)) mismatches++;
                EXPECT_EQ(got, extended_emphasis(-2000, f)) << f << " kHz, " << db << " dB";
            }
        }
    }
    settings_for_tests().emphasis_dB = 0;
    settings_for_tests().emphasis_f0 = 1;
}

} // namespace
