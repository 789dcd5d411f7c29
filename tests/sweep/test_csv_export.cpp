#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "measure/level.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/csv_export.h"
#include "sweep/limit_mask.h"
#include "sweep/pass_hold.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

SweepPass pass;

class CsvExport : public ::testing::Test {
  protected:
    TempDir tmp{"csv_export"};
    const std::filesystem::path dir = tmp.path();
    void SetUp() override {
        reset_settings();
        mask_clear();
        for (int s = 0; s < TRACE_SLOTS; s++) {
            trace_mem_on[s] = 0;
            slot_levels[s].valid = false;
        }
        last_pass_levels.valid = false;
    }
    void TearDown() override { mask_clear(); }
    // A pass over 1000 + 10 p kHz at -p / 100 dBm, point 5 out of band.
    static void complete_pass(double offset_khz = 0) {
        lay_out_pass(&pass, {false, 1000 + offset_khz, 10}, SWEEP_POINTS);
        levels_sweep_begun(pass);
        for (int p = 0; p < SWEEP_POINTS; p++) {
            pass.trace_r[p] = p == 5 ? OUT_OF_BAND : -p / 100.0;
        }
        pass.complete = true;
    }
    // The pass completes, as the sweep ends it: its levels and settings are kept.
    static void keep() {
        levels_pass_ended(pass);
        csv_pass_ended(pass);
    }
    // The file's lines, comments apart, and the comments.
    std::vector<std::string> write(std::string *comments = nullptr) {
        const std::string name = (dir / "out.csv").string();
        EXPECT_TRUE(write_levels_csv(name.c_str()));
        std::istringstream in(read_file(name));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line[0] == '#') {
                if (comments) *comments += line + "\n";
                continue;
            }
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(CsvExport, PassAndShownMemoriesWithEmptyCellsForNoReading) {
    std::snprintf(settings_for_tests().title, TITLE_BUF, "%s", "IF filter 7");
    complete_pass();
    take_pass_levels(pass, &slot_levels[0]); // same points as the pass
    trace_mem_on[0] = 1;
    complete_pass(5);
    take_pass_levels(pass, &slot_levels[2]); // swept elsewhere: its own frequencies
    trace_mem_on[2] = 1;
    complete_pass(5);
    take_pass_levels(pass, &slot_levels[4]); // hidden: left out
    complete_pass();
    keep();

    std::string comments;
    const auto lines = write(&comments);
    EXPECT_NE(comments.find("# title: IF filter 7\n"), std::string::npos);
    EXPECT_NE(comments.find("# date: 20"), std::string::npos);
    EXPECT_NE(comments.find("# center_khz: 10000.000000\n"), std::string::npos);
    EXPECT_NE(comments.find("# refline_dbm: -10\n"), std::string::npos);
    ASSERT_EQ(lines.size(), 1u + SWEEP_POINTS);
    EXPECT_EQ(lines[0], "frequency_hz,level_dbm,mem1_level_dbm,mem3_frequency_hz,mem3_level_dbm");
    EXPECT_EQ(lines[1], "1000000.000,0.00,0.00,1005000.000,0.00");
    EXPECT_EQ(lines[1 + 5], "1050000.000,,,1055000.000,");
    EXPECT_EQ(lines[1 + 400], "5000000.000,-4.00,-4.00,5005000.000,-4.00");
}

TEST_F(CsvExport, LimitsAndMarginWithAMask) {
    limit_mask.segments[0] = {LimitKind::upper, 1000, 1020, -1, -1};
    limit_mask.segments[1] = {LimitKind::lower, 1010, 1100, -0.5, -0.5};
    limit_mask.count = 2;
    std::snprintf(settings_for_tests().limit_fname, PATH_BUF, "%s", "filter.msk");
    complete_pass();
    keep();
    std::string comments;
    const auto lines = write(&comments);
    EXPECT_NE(comments.find("# limit_file: filter.msk\n"), std::string::npos);
    EXPECT_EQ(lines[0], "frequency_hz,level_dbm,upper_limit_dbm,lower_limit_dbm,margin_db");
    EXPECT_EQ(lines[1 + 0], "1000000.000,0.00,-1.00,,-1.00");
    EXPECT_EQ(lines[1 + 1], "1010000.000,-0.01,-1.00,-0.50,-0.99");
    EXPECT_EQ(lines[1 + 3], "1030000.000,-0.03,,-0.50,0.47");
    EXPECT_EQ(lines[1 + 5], "1050000.000,,,-0.50,");
    EXPECT_EQ(lines[1 + 20], "1200000.000,-0.20,,,");
}

TEST_F(CsvExport, AdcModeWritesMillivoltsAndNoLimits) {
    limit_mask.segments[0] = {LimitKind::upper, 0, 1e9, -1, -1};
    limit_mask.count = 1;
    settings_for_tests().ADC_mode = 1;
    complete_pass();
    keep();
    // Back to dBm before the file is written: the rows are still the pass's millivolts.
    settings_for_tests().ADC_mode = 0;
    std::string comments;
    const auto lines = write(&comments);
    EXPECT_EQ(lines[0], "frequency_hz,level_mv");
    EXPECT_EQ(lines[1 + 400], "5000000.000,-400.00");
    EXPECT_NE(comments.find("# display: ADC\n"), std::string::npos) << comments;
}

// A normalised pass, 3 dB above memory 1 (the same pass): the measured level, then the
// difference shown; the hold holds the differences, in dB.
TEST_F(CsvExport, NormalisedPassGivesTheLevelAndTheDifference) {
    complete_pass();
    take_pass_levels(pass, &slot_levels[0]);
    trace_mem_on[0] = 1;
    settings_for_tests().normalize = 1;
    settings_for_tests().hold_mode = HOLD_MAX;
    complete_pass();
    ASSERT_EQ(pass.settings.normalize, 1);
    normalize_sweep_begun(pass);
    hold_sweep_begun(pass);
    for (int p = 0; p < SWEEP_POINTS; p++)
        if (p != 5) pass.trace_r[p] = normalize_level(pass, p, 300 - p) / HUNDREDTHS;
    keep();
    normalize_pass_ended(pass);
    hold_pass_ended(pass);
    std::string comments;
    const auto lines = write(&comments);
    EXPECT_NE(comments.find("# normalized_to: mem1\n"), std::string::npos) << comments;
    EXPECT_EQ(lines[0], "frequency_hz,level_dbm,normalized_db,mem1_level_dbm,max_hold_db");
    EXPECT_EQ(lines[1 + 7], "1070000.000,2.93,3.00,-0.07,3.00");
    EXPECT_EQ(lines[1 + 5], "1050000.000,,,,");

    // Off again: the next pass restarts the hold and writes its levels alone.
    settings_for_tests().normalize = 0;
    complete_pass();
    normalize_sweep_begun(pass);
    hold_sweep_begun(pass);
    keep();
    normalize_pass_ended(pass);
    hold_pass_ended(pass);
    EXPECT_EQ(write()[1 + 7], "1070000.000,-0.07,-0.07,-0.07");
    settings_for_tests().hold_mode = HOLD_OFF;
    hold_clear();
}

// The figures of the pass written, with the mode it was swept in: a sharp peak at 3000 kHz
// with flanks of 0.3 dB a point (3 dB per 100 kHz), which reach 40 dB down within the pass
// but not 60.
TEST_F(CsvExport, FilterFiguresOfTheKeptPass) {
    settings_for_tests().filter_analysis = FILTER_PEAK;
    complete_pass();
    for (int p = 0; p < SWEEP_POINTS; p++)
        pass.trace_r[p] = -0.3 * std::abs(p - 200);
    keep();
    settings_for_tests().filter_analysis = FILTER_OFF; // not yet swept: the file keeps the pass's
    std::string comments;
    write(&comments);
    EXPECT_NE(comments.find("# filter_analysis: bandpass\n"
                            "# bw_3db_hz: 200000.000\n"
                            "# bw_6db_hz: 400000.000\n"
                            "# bw_60db_hz:\n"
                            "# bw_40db_hz: 2666666.667\n"
                            "# shape_factor: 6.6667\n"
                            "# q: 14.9917\n"
                            "# center_hz: 2998332.870\n"
                            "# insertion_loss_db: 0.000\n"
                            "# ripple_db: 0.000\n"),
              std::string::npos)
        << comments;

    // A pass swept with the analysis off has none, whatever is in force when it is written.
    complete_pass();
    keep();
    settings_for_tests().filter_analysis = FILTER_NOTCH;
    comments.clear();
    write(&comments);
    EXPECT_EQ(comments.find("filter_analysis"), std::string::npos) << comments;
}

struct LaterChange {
    const char *name;
    void (*change)();
    const char *kept; // a line of the file that describes the pass
};

class CsvAfterAChange : public CsvExport, public ::testing::WithParamInterface<LaterChange> {};

// Settings changed after the last complete pass, before its file is written: the header,
// the units and the comments still describe the pass the rows come from.
TEST_P(CsvAfterAChange, DescribesThePassOfTheRows) {
    complete_pass();
    keep();
    GetParam().change();
    std::string comments;
    const auto lines = write(&comments);
    EXPECT_NE((comments + lines[0] + "\n").find(GetParam().kept), std::string::npos) << comments;
    EXPECT_EQ(lines[1 + 400], "5000000.000,-4.00");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CsvAfterAChange,
    ::testing::Values(
        LaterChange{"adc_mode_unit", [] { settings_for_tests().ADC_mode = 1; },
                    "frequency_hz,level_dbm\n"},
        LaterChange{"adc_mode_display", [] { settings_for_tests().ADC_mode = 1; },
                    "# display: dB\n"},
        LaterChange{"center", [] { settings_for_tests().center = 10650; },
                    "# center_khz: 10000.000000\n"},
        LaterChange{"span", [] { settings_for_tests().span = 1000; },
                    "# span_khz_per_div: 2000.000000\n"},
        LaterChange{"log_sweep",
                    [] {
                        settings_for_tests().logsweep = 1;
                        settings_for_tests().decades = 2;
                    },
                    "# sweep: linear\n"},
        LaterChange{"refline", [] { settings_for_tests().refline = -30; }, "# refline_dbm: -10\n"},
        LaterChange{"title",
                    [] { std::snprintf(settings_for_tests().title, TITLE_BUF, "%s", "later"); },
                    "# title: \n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file of empty rows would pass for a measurement: none is written, and an older file
// of that name stays.
TEST_F(CsvExport, NothingBeforeTheFirstCompletePass) {
    const std::string name = (dir / "out.csv").string();
    write_file(name, "older\n");
    complete_pass();
    EXPECT_FALSE(csv_pass_kept());
    EXPECT_FALSE(write_levels_csv(name.c_str()));
    EXPECT_EQ(read_file(name), "older\n");
    keep();
    EXPECT_TRUE(csv_pass_kept());
}

TEST_F(CsvExport, UnwritableNameFails) {
    EXPECT_FALSE(write_levels_csv((dir / "no such folder" / "out.csv").c_str()));
}

} // namespace
