// Normalisation: which memories it refuses and why, the difference it shows at each point,
// the memories drawn relative to it, and a store that keeps the measured levels.
#include "sweep/pass_normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "measure/level.h"
#include "setup/settings_catalogue.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"

namespace {

constexpr SweepGrid GRID = {false, 10000, 1}; // 10000 to 10400 kHz

// Memory 1 as a pass on GRID stores it: -20 dBm rising 0.01 dB a point, no level at the
// points of gap (skipped by its pass) and none before point 2.
void store_reference(int gap_from, int gap_to) {
    TraceLevels &t = slot_levels[0];
    t.valid = true;
    t.adc = false;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        t.f[p] = grid_frequency(GRID, p);
        t.level[p] = p < 2 || (p >= gap_from && p <= gap_to) ? std::nan("") : -20 + p / 100.0;
    }
}

class Normalize : public ::testing::Test {
  protected:
    SweepPass pass;

    void SetUp() override {
        reset_settings();
        settings_for_tests().refline = 0;
        settings_for_tests().dBperdiv = 10;
        for (int s = 0; s < TRACE_SLOTS; s++) {
            blank_trace_mem(s);
            trace_mem_on[s] = 0;
            trace_store_request[s] = 0;
        }
        store_reference(100, 109);
    }
    void TearDown() override {
        reset_settings();
        begin(GRID); // nothing in force for the tests after
    }

    // The start of a sweep call on grid, as its observers are told in the program's order.
    void begin(const SweepGrid &grid) {
        lay_out_pass(&pass, grid, SWEEP_POINTS);
        normalize_sweep_begun(pass);
        levels_sweep_begun(pass);
    }
};

TEST_F(Normalize, RefusesWhatCannotBeAReference) {
    double grid_f[SWEEP_POINTS];
    for (int p = 0; p < SWEEP_POINTS; p++)
        grid_f[p] = grid_frequency(GRID, p);
    slot_levels[2] = slot_levels[0];
    slot_levels[2].adc = true;
    slot_levels[3] = slot_levels[0];
    slot_levels[3].f[200] += 0.5; // another span or centre
    slot_levels[4] = slot_levels[0];
    for (double &level : slot_levels[4].level)
        level = std::nan("");
    const struct {
        const char *what;
        int memory;
        bool adc_display;
        NormalizeRefusal why;
    } cases[] = {
        {"levels on the grid", 1, false, NormalizeRefusal::none},
        {"memory 0", 0, false, NormalizeRefusal::out_of_range},
        {"memory 9", 9, false, NormalizeRefusal::out_of_range},
        {"memory -1", -1, false, NormalizeRefusal::out_of_range},
        {"ADC display", 1, true, NormalizeRefusal::adc_display},
        {"empty memory", 2, false, NormalizeRefusal::no_levels},
        {"levels in mV", 3, false, NormalizeRefusal::adc_memory},
        {"other frequencies", 4, false, NormalizeRefusal::other_grid},
        {"no point with a level", 5, false, NormalizeRefusal::no_levels},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalize_refusal(c.memory, grid_f, c.adc_display), c.why) << c.what;
    char text[120];
    normalize_refusal_text(text, sizeof text, 4, NormalizeRefusal::other_grid);
    EXPECT_STREQ(text, "Normalize off: memory 4 was measured\nat other frequencies");
    normalize_refusal_text(text, sizeof text, 9, NormalizeRefusal::out_of_range);
    EXPECT_STREQ(text, "Normalize off: no memory 9, they are 1 to 8");
}

// A memory that does not fit turns normalisation off at the start of the sweep call: the
// pass shows its levels and says so.
TEST_F(Normalize, ARefusedMemoryTurnsItOff) {
    const struct {
        const char *what;
        int memory, adc;
        SweepGrid grid;
    } cases[] = {
        {"other span", 1, 0, {false, 10000, 2}},
        {"ADC mode", 1, 1, GRID},
        {"empty memory", 2, 0, GRID},
        {"no such memory", 12, 0, GRID},
    };
    for (const auto &c : cases) {
        settings_for_tests().normalize = c.memory;
        settings_for_tests().ADC_mode = c.adc;
        begin(c.grid);
        EXPECT_EQ(pass.settings.normalize, 0) << c.what;
        EXPECT_EQ(settings.normalize, 0) << c.what;
        EXPECT_EQ(normalize_level(pass, 300, -1234), -1234) << c.what;
    }
    settings_for_tests().ADC_mode = 0;
    settings_for_tests().normalize = 1;
    settings_for_tests().classic = 1;
    begin(GRID);
    EXPECT_EQ(pass.settings.normalize, 0) << "classic";
}

// The level less the memory's at the same point: straight across the points the memory
// has no level at, the nearest before its first; never down to the marks.
TEST_F(Normalize, ShowsTheDifferenceAtEachPoint) {
    settings_for_tests().normalize = 1;
    begin(GRID);
    ASSERT_EQ(pass.settings.normalize, 1);
    EXPECT_EQ(pass.settings.normalize_serial, slot_levels[0].serial);
    const struct {
        int point, level, shown;
    } cases[] = {
        {300, -1700, 0},          // the memory's own level
        {300, -1200, 500},        // 5 dB above it
        {300, -3000, -1300},      // below
        {0, -1998, 0},            // before the first level: that of point 2
        {105, -1895, 0},          // the gap: the line from point 99 to 110
        {400, 2000, 3600},        // far above
        {400, -9000, -7400},      // far below, still a reading
        {20, NO_LEVEL, NO_LEVEL}, // a mark passes as it is
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalize_level(pass, c.point, c.level), c.shown) << c.point << " " << c.level;
    // A memory far above the reading: the difference stops above the marks.
    slot_levels[0].level[50] = 95;
    begin(GRID);
    const int shown = normalize_level(pass, 50, -9000);
    EXPECT_GT(shown / HUNDREDTHS, NO_READING);
    EXPECT_EQ(shown, static_cast<int>(std::lround(NO_READING * HUNDREDTHS)) + 1);
}

// The memories are drawn relative to the one normalised to: it lies on the 0 dB row, a
// memory 6 dB above it on the row of +6 dB; a store of the normalised pass keeps what was
// measured, not the difference shown.
TEST_F(Normalize, MemoriesRelativeStoresMeasured) {
    slot_levels[1] = slot_levels[0];
    for (double &level : slot_levels[1].level)
        level += 6;
    settings_for_tests().normalize = 1;
    settings_for_tests().refline = 10;
    begin(GRID);
    for (int p : {2, 105, 400}) {
        EXPECT_EQ(trace_mem[0][p], l2y(0)) << p;
        EXPECT_EQ(trace_mem[1][p], l2y(600)) << p;
    }
    for (int p = 0; p < SWEEP_POINTS; p++)
        pass.trace_r[p] = normalize_level(pass, p, -1000) / HUNDREDTHS;
    pass.complete = true;
    trace_store_request[5] = 1;
    complete_trace_stores(pass);
    EXPECT_EQ(last_stored_memory(), 6);
    for (int p : {2, 105, 400})
        EXPECT_NEAR(slot_levels[5].level[p], -10, 1e-9) << p;
}

} // namespace
