#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/pass_observers.h"
#include "app/startup.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/keyboard.h"
#include "display/status_line.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "measure/level.h"
#include "setup/exit_status.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "setup/text_pieces.h"
#include "sweep/limit_mask.h"
#include "sweep/limit_mask_file.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "tests/settings_for_tests.h"
#include "tests/sweep/endless_pipe.h"
#include "tests/sweep/fake_instrument.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

struct LineCase {
    const char *line;
    bool accepted;
    bool is_segment;
    const char *why_part; // in the reason of a refused line
    LimitSegment segment;
};

TEST(LimitMaskLine, ReadsSegmentsAndRefusesBadLines) {
    const LineCase cases[] = {
        {"upper 10000 11000 -10 -20", true, true, "", {LimitKind::upper, 10000, 11000, -10, -20}},
        {"lower\t10.6M 10.8M -3 -3", true, true, "", {LimitKind::lower, 10600, 10800, -3, -3}},
        {"lower 500H 2k -1.5 2e1", true, true, "", {LimitKind::lower, 0.5, 2, -1.5, 20}},
        {"upper,100,100,-40,-50", true, true, "", {LimitKind::upper, 100, 100, -40, -50}},
        {"# a comment", true, false, "", {}},
        {"* a comment", true, false, "", {}},
        {"   ", true, false, "", {}},
        {"", true, false, "", {}},
        {" , ,", true, false, "", {}}, // separators alone: an empty line
        {"above 1 2 3 4", false, false, "unknown word \"above\"", {}},
        {"Upper 1 2 3 4", false, false, "unknown word", {}},
        {"upper 1 2 3", false, false, "too few", {}},
        {"upper 1 2 3 4 5", false, false, "too many", {}},
        {"upper 2000 1000 0 0", false, false, "stop frequency below start", {}},
        {"upper ten 1000 0 0", false, false, "\"ten\" is not a frequency", {}},
        {"upper 1000 x2000 0 0", false, false, "\"x2000\" is not a frequency", {}},
        {"lower 1 2 -3dB 0", false, false, "\"-3dB\" is not a level", {}},
        {"lower 1 2 0 nan", false, false, "\"nan\" is not a level", {}},
        {"lower 1 2 0 1e999", false, false, "is not a level", {}},
    };
    for (const LineCase &c : cases) {
        std::string text = c.line;
        LimitSegment s{};
        bool is_segment = true;
        char why[MASK_WHY_BUF] = "";
        EXPECT_EQ(parse_limit_line(text.data(), &s, &is_segment, why), c.accepted) << c.line;
        EXPECT_EQ(is_segment, c.is_segment) << c.line;
        EXPECT_NE(std::string(why).find(c.why_part), std::string::npos) << c.line << ": " << why;
        if (!c.is_segment) continue;
        EXPECT_EQ(s.kind, c.segment.kind) << c.line;
        EXPECT_DOUBLE_EQ(s.f_start, c.segment.f_start) << c.line;
        EXPECT_DOUBLE_EQ(s.f_stop, c.segment.f_stop) << c.line;
        EXPECT_DOUBLE_EQ(s.level_start, c.segment.level_start) << c.line;
        EXPECT_DOUBLE_EQ(s.level_stop, c.segment.level_stop) << c.line;
    }
}

class LimitMaskFile : public ::testing::Test {
  protected:
    TempDir tmp{"limit_mask"};
    const std::filesystem::path dir = tmp.path();
    void SetUp() override { mask_clear(); }
    void TearDown() override { mask_clear(); }
    // Loads text as a mask file; returns the status and the console output.
    int load(const std::string &text, std::string *out) {
        const std::string name = (dir / "mask.txt").string();
        write_file(name, text);
        testing::internal::CaptureStdout();
        const int status = load_limit_mask(name.c_str(), &limit_mask);
        *out = testing::internal::GetCapturedStdout();
        return status;
    }
};

TEST_F(LimitMaskFile, ReadsEverySegmentWithEitherLineEnd) {
    std::string out;
    EXPECT_EQ(
        load("# mask\r\nupper 9M 10M -20 -20\r\nlower 10.6M 10.8M -5 -5\nupper 11M 12M -20 -30",
             &out),
        0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(limit_mask.count, 3);
    EXPECT_DOUBLE_EQ(limit_mask.segments[2].level_stop, -30);
}

TEST_F(LimitMaskFile, RefusalNamesFileAndLine) {
    std::string out;
    EXPECT_EQ(load("# mask\nupper 9M 10M -20 -20\n\nlower 10.8M 10.6M -5 -5\n", &out),
              EXIT_FATAL_STARTUP);
    EXPECT_NE(out.find("mask.txt' line 4: stop frequency below start"), std::string::npos) << out;
    EXPECT_EQ(limit_mask.count, 0);
    EXPECT_EQ(load("upper 1 2 3 4\nupper 1 2 " + std::string(600, '9') + " 4\n", &out),
              EXIT_FATAL_STARTUP);
    EXPECT_NE(out.find("line 2: line too long"), std::string::npos) << out;
    // Nothing to check against is no mask: the test would pass whatever was measured.
    EXPECT_EQ(load("# nothing\n", &out), EXIT_FATAL_STARTUP);
    EXPECT_NE(out.find("holds no segment"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_limit_mask((dir / "none.txt").c_str(), &limit_mask), EXIT_FATAL_STARTUP);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("none.txt"), std::string::npos);
}

// A mask larger than any real one is refused as a whole, whether a file or a pipe that
// never ends; the segments before the limit are not kept.
TEST_F(LimitMaskFile, InputPastItsLimitIsRefused) {
    const std::string segment = "upper 9M 10M -20 -20\n";
    std::string comments;
    while (comments.size() <= static_cast<size_t>(MAX_LIMIT_MASK_FILE_BYTES))
        comments += "# a comment line of the mask\n";
    std::string out;
    EXPECT_EQ(load(segment + comments + segment, &out), EXIT_FATAL_STARTUP);
    EXPECT_NE(out.find("mask.txt' is too long: a mask holds at most 4194304 bytes."),
              std::string::npos)
        << out;
    EXPECT_EQ(limit_mask.count, 0);

    const std::string fifo = (dir / "endless.msk").string();
    EndlessPipe pipe(fifo, segment, "* and more\r\n");
    ASSERT_TRUE(pipe.made());
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_limit_mask(fifo.c_str(), &limit_mask), EXIT_FATAL_STARTUP);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("endless.msk' is too long"), std::string::npos) << out;
    EXPECT_GE(pipe.written(), MAX_LIMIT_MASK_FILE_BYTES);
    EXPECT_EQ(limit_mask.count, 0);
}

// A mask made from a reference trace takes a segment or two a point.
TEST_F(LimitMaskFile, TakesTwoSegmentsForEveryPoint) {
    std::string text;
    for (int k = 0; k < MAX_LIMIT_SEGMENTS; k++)
        text += std::string(k % 2 ? "lower " : "upper ") + std::to_string(10000 + k / 2) + " " +
                std::to_string(10001 + k / 2) + " -20.25 -20.5\n";
    std::string out;
    EXPECT_EQ(load(text, &out), 0) << out;
    EXPECT_EQ(limit_mask.count, MAX_LIMIT_SEGMENTS);
    EXPECT_GE(MAX_LIMIT_SEGMENTS, 4096);
    EXPECT_EQ(load(text + "upper 1 2 3 4\n", &out), EXIT_FATAL_STARTUP);
    EXPECT_NE(out.find("line " + std::to_string(MAX_LIMIT_SEGMENTS + 1) + ": more than"),
              std::string::npos)
        << out;
}

TEST(LimitMask, StrictestLimitsStraightBetweenTheEnds) {
    LimitMask mask;
    mask.segments[0] = {LimitKind::upper, 1000, 2000, -10, -30};
    mask.segments[1] = {LimitKind::upper, 1500, 3000, -25, -25};
    mask.segments[2] = {LimitKind::lower, 1000, 2000, -60, -60};
    mask.count = 3;
    double upper, lower;
    EXPECT_FALSE(limits_at(mask, 999, &upper, &lower));
    EXPECT_TRUE(std::isinf(upper) && upper > 0);
    EXPECT_TRUE(std::isinf(lower) && lower < 0);
    ASSERT_TRUE(limits_at(mask, 1250, &upper, &lower));
    EXPECT_DOUBLE_EQ(upper, -15);
    EXPECT_DOUBLE_EQ(lower, -60);
    ASSERT_TRUE(limits_at(mask, 1750, &upper, &lower));
    EXPECT_DOUBLE_EQ(upper, -25); // the second segment is stricter here
    ASSERT_TRUE(limits_at(mask, 3000, &upper, &lower));
    EXPECT_DOUBLE_EQ(upper, -25);
    EXPECT_TRUE(std::isinf(lower));
    EXPECT_DOUBLE_EQ(limit_margin(-20, -15, -60), 5);
    EXPECT_DOUBLE_EQ(limit_margin(-62, -15, -60), -2);
}

// A step: a segment whose start and stop are one frequency, a vertical line there. Alone,
// as here, at a point's frequency, it is read as written, checked at its stricter end and
// drawn whole in that point's column.
TEST(LimitMaskStep, ReadCheckedAtItsStricterEndAndDrawnWhole) {
    constexpr int MASK = 13; // the mask's colour
    reset_settings();
    mask_clear();
    const char *lines[] = {"upper 150 150 -50 -10", "lower 250 250 -40 -50"};
    for (const char *text : lines) {
        std::string line = text;
        bool is_segment = false;
        char why[MASK_WHY_BUF] = "";
        ASSERT_TRUE(
            parse_limit_line(line.data(), &limit_mask.segments[limit_mask.count], &is_segment, why))
            << text << ": " << why;
        ASSERT_TRUE(is_segment) << text;
        ++limit_mask.count;
    }
    EXPECT_EQ(limit_mask.segments[0].f_start, limit_mask.segments[0].f_stop);
    EXPECT_DOUBLE_EQ(limit_mask.segments[1].level_start, -40);

    struct {
        double f;
        bool covered;
        double upper, lower;
    } cases[] = {{150, true, -50, -INFINITY},
                 {250, true, INFINITY, -40},
                 {149.5, false, INFINITY, -INFINITY},
                 {150.5, false, INFINITY, -INFINITY}};
    for (const auto &c : cases) {
        double upper, lower;
        EXPECT_EQ(limits_at(limit_mask, c.f, &upper, &lower), c.covered) << c.f;
        EXPECT_EQ(upper, c.upper) << c.f;
        EXPECT_EQ(lower, c.lower) << c.f;
    }

    // Points at 0, 1, 2 ... kHz; the readings at the steps lie between their ends.
    for (auto &row : screen_pixels)
        for (auto &px : row)
            px = BLACK;
    draw_crt();
    static SweepPass pass;
    lay_out_pass(&pass, {false, 0, 1}, SWEEP_POINTS);
    mask_sweep_begun(pass);
    for (int i = 0; i < SWEEP_POINTS; i++) {
        restore_crt(i);
        pass.trace_f[i] = i;
        pass.trace_r[i] = i == 150 ? -30 : (i == 250 ? -45 : 0);
        mask_point_done(pass, i, true);
    }
    pass.complete = true;
    mask_pass_ended(pass);
    EXPECT_EQ(mask_verdict().points, 2);
    EXPECT_EQ(mask_verdict().failed, 2);
    EXPECT_DOUBLE_EQ(mask_verdict().worst_margin, -20);
    EXPECT_DOUBLE_EQ(mask_verdict().worst_f, 150);

    const auto row_of = [](double dBm) { return l2y(static_cast<int>(std::lround(dBm * 100))); };
    const auto mask_rows = [&](int p) {
        int n = 0;
        for (int y = CRT_TOP + 1; y < CRT_BOTTOM; y++)
            n += screen_pixels[y][CRT_LEFT + p] == MASK;
        return n;
    };
    // Whole: every row from one end to the other, except where the marks of the failed
    // readings cover it.
    const auto drawn_whole = [&](int p, double from, double to, double read) {
        for (int y = row_of(from); y <= row_of(to); y++) {
            if (std::abs(y - row_of(read)) <= 2) continue;
            EXPECT_EQ(screen_pixels[y][CRT_LEFT + p], MASK) << p << " row " << y;
        }
    };
    drawn_whole(150, -10, -50, -30);
    drawn_whole(250, -40, -50, -45);
    for (int p : {149, 151, 249, 251})
        EXPECT_EQ(mask_rows(p), 0) << p;
    mask_clear();
}

// A pass fed point by point as the sweeps do: only measured readings under a segment count.
class MaskCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_settings();
        mask_clear();
        limit_mask.segments[0] = {LimitKind::upper, 0, 100, -20, -20};
        limit_mask.segments[1] = {LimitKind::lower, 200, 300, -40, -40};
        limit_mask.count = 2;
    }
    void TearDown() override { mask_clear(); }
    // Points at 0, 1, 2 ... kHz, all at level dBm but for the given exceptions.
    void run_pass(double level, bool complete, int odd_point = -1, double odd_level = 0) {
        static SweepPass pass;
        lay_out_pass(&pass, {false, 0, 1}, SWEEP_POINTS);
        mask_sweep_begun(pass);
        for (int i = 0; i < SWEEP_POINTS; i++) {
            pass.trace_f[i] = i;
            pass.trace_r[i] = i == odd_point ? odd_level : level;
            mask_point_done(pass, i, i != 50); // point 50 is a skipped one, held from 49
        }
        pass.complete = complete;
        mask_pass_ended(pass);
    }
};

TEST_F(MaskCheck, CompletePassGivesVerdictWithWorstPoint) {
    run_pass(-30, true, 250, -45);
    MaskVerdict v = mask_verdict();
    EXPECT_TRUE(v.checked);
    EXPECT_EQ(v.points, 100 + 101); // 0..100 without 50, and 200..300
    EXPECT_EQ(v.failed, 1);
    EXPECT_DOUBLE_EQ(v.worst_margin, -5);
    EXPECT_DOUBLE_EQ(v.worst_f, 250);
    EXPECT_TRUE(mask_failed());

    // An unfinished pass leaves the verdict of the last complete one.
    run_pass(-30, false);
    EXPECT_EQ(mask_verdict().failed, 1);
    // Held and unread points are not checked; out-of-band marks are no readings.
    run_pass(-30, true, 50, 0);
    EXPECT_EQ(mask_verdict().failed, 0);
    run_pass(-30, true, 250, OUT_OF_BAND);
    EXPECT_EQ(mask_verdict().failed, 0);
    EXPECT_EQ(mask_verdict().points, 200);
    EXPECT_DOUBLE_EQ(mask_verdict().worst_margin, 10);
    EXPECT_FALSE(mask_failed());
}

TEST_F(MaskCheck, OffInClassicAdcModeAndAfterF12) {
    for (int which = 0; which < 3; which++) {
        SetUp();
        if (which == 0) settings_for_tests().classic = 1;
        if (which == 1) settings_for_tests().ADC_mode = 1;
        if (which == 2) toggle_mask();
        run_pass(0, true);
        EXPECT_FALSE(mask_verdict().checked) << which;
        EXPECT_FALSE(mask_failed()) << which;
    }
    // On again: a fresh verdict from the next complete pass.
    toggle_mask();
    run_pass(0, true);
    EXPECT_TRUE(mask_failed());
    char text[STATUS_BUF];
    status_text(text);
    EXPECT_EQ(std::string(text).rfind("FAIL -20.00dB at ", 0), 0u) << text;
}

// The mask on the screen, against the simulated bandpass (10.7 MHz, the sample setup's
// model without noise): an upper limit that steps where the trace breaks it on one side
// and keeps within it on the other, and a lower limit the peak breaks.
class MaskOnScreen : public ::testing::Test {
  protected:
    static constexpr int MASK = 13, FAIL = 12;
    TempDir tmp{"limit_mask_screen"};
    const std::filesystem::path dir = tmp.path();

    void SetUp() override {
        write_file(dir / "t.set", "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\n"
                                  "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                  "center=10700\nspan=200\nrefline=0\ndo_save_traces=0\n");
        std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", (dir / "t.set").c_str());
        ASSERT_EQ(read_setup_and_instrument(), 0);
        install_pass_observers();
        testing::internal::CaptureStdout();
        ASSERT_EQ(init_det_cal(), 0);
        testing::internal::GetCapturedStdout();
        mask_clear();
        limit_mask.segments[0] = {LimitKind::upper, 9700, 10400, -30, -30};
        limit_mask.segments[1] = {LimitKind::upper, 10400, 11000, -5, -5};
        limit_mask.segments[2] = {LimitKind::upper, 11000, 11700, -40, -20};
        limit_mask.segments[3] = {LimitKind::lower, 10600, 10800, -12, -12};
        limit_mask.count = 4;
        for (auto &row : screen_pixels)
            for (auto &px : row)
                px = BLACK;
        draw_crt();
    }
    void TearDown() override {
        view_key_handler = nullptr;
        mask_clear();
        port_close();
    }

    // A complete pass, then one that a key ends after point last (a measured one: the key
    // is looked for at those).
    void sweep_to(int last) {
        fake_instrument::use_script("<passes:1>x");
        const double incr = lin_sweep_begin(SWEEP_POINTS);
        ASSERT_TRUE(lin_sweep_pass(SWEEP_POINTS, incr));
        static int points_left;
        points_left = last / (settings.skip_points + 1);
        view_key_handler = [] { return --points_left > 0; };
        ASSERT_FALSE(lin_sweep_pass(SWEEP_POINTS, incr));
    }

    static int px(int point, int row) { return screen_pixels[row][CRT_LEFT + point]; }
    static int limit_row(double dBm) { return l2y(static_cast<int>(std::lround(dBm * 100))); }
    // The row of a limit at point p, or NO_ROW.
    static int row_at(int p, bool upper) {
        double up, low;
        limits_at(limit_mask, sweep_pass().trace_f[p], &up, &low);
        const double v = upper ? up : low;
        return std::isfinite(v) ? limit_row(v) : NO_ROW;
    }
};

struct ScreenCase {
    const char *name;
    int skip_points;
    int do_BW;
    int wide_dots;
};

class MaskDrawn : public MaskOnScreen, public ::testing::WithParamInterface<ScreenCase> {};

// Mid-pass, on both sides of the point the sweep has reached, each limit is one line from
// point to point, steps included (below the bandwidth panel where it is shown), and lies
// under the trace and the marks of failed points: where they meet, they show.
TEST_P(MaskDrawn, WholeAtEveryMomentUnderTraceAndMarks) {
    settings_for_tests().skip_points = GetParam().skip_points;
    settings_for_tests().do_BW = GetParam().do_BW;
    settings_for_tests().wide_dots = GetParam().wide_dots;
    const int reached = 200; // the step at 11 MHz lies ahead, the one at 10.4 MHz behind
    sweep_to(reached);
    const auto hidden = [](int p, int y) {
        return settings.do_BW && p >= BW_PANEL_LEFT_POINT && y <= BW_PANEL_BOTTOM;
    };
    int failed = 0;
    for (int p = 1; p < SWEEP_POINTS; p++) {
        for (bool upper : {true, false}) {
            const int y1 = row_at(p - 1, upper), y2 = row_at(p, upper);
            if (y1 == NO_ROW || y2 == NO_ROW) continue;
            for (int y = std::min(y1, y2); y <= std::max(y1, y2); y++) {
                if (hidden(p, y)) continue;
                const int a = px(p - 1, y), b = px(p, y);
                const bool shown =
                    a == MASK || b == MASK || a == YELLOW || b == YELLOW || a == FAIL || b == FAIL;
                EXPECT_TRUE(shown)
                    << "point " << p << " row " << y << (upper ? " upper" : " lower");
            }
        }
        // A reading's own pixel and its mark are never covered by the mask.
        if (p % (settings.skip_points + 1) != 0 && p != LAST_POINT) continue;
        const int y = limit_row(sweep_pass().trace_r[p]);
        if (hidden(p, y)) continue;
        EXPECT_NE(px(p, y), MASK) << "trace at point " << p;
        double up, low;
        limits_at(limit_mask, sweep_pass().trace_f[p], &up, &low);
        if (p > reached || limit_margin(sweep_pass().trace_r[p], up, low) >= 0) continue;
        ++failed;
        for (int r = y - 2; r <= y + 2; r++)
            EXPECT_TRUE(px(p, r) != MASK && px(p, r) != BLACK) << "mark at point " << p;
    }
    EXPECT_GT(failed, 5);
}

INSTANTIATE_TEST_SUITE_P(Screens, MaskDrawn,
                         ::testing::Values(ScreenCase{"EveryPoint", 0, 0, 0},
                                           ScreenCase{"SkippedPoints", 4, 0, 0},
                                           ScreenCase{"UnderThePanel", 0, 1, 0},
                                           // The centre's dots reach into the column left
                                           // of theirs, where the lower limit runs.
                                           ScreenCase{"WideDots", 0, 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
