// The keyboard commands: span steps, arrow and level keys, trace keys, the correction
// toggle and the guards that follow every command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/command_table.h"
#include "app/commands.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "display/status_line.h"
#include "display/text_output.h"
#include "measure/gen_corr.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sweep/markers.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/test_names.h"

namespace {

// The text of the setup file a test starts with. Some tests read test.set back and compare it with
// this, to show that a command changed settings in memory without writing them to the file.
const char *const SETUP_TEXT = "center=1\nspan=1\nrefline=1\ndecades=1\ndo_gencorr=0\n";

class Commands : public ::testing::Test {
  protected:
    // Must stay declared before dir: members are initialised in the order they are declared, and
    // dir takes its path from tmp.
    TempDir tmp{"trolmer_commands_", TempDir::ENTER};
    const std::filesystem::path dir = tmp.path();

    void SetUp() override {
        write_file("test.set", SETUP_TEXT);
        snprintf(SET_FNAME, PATH_BUF, "%s/test.set", dir.c_str());
        demo = 0;

        // The tests count on the values this gives, center 10000 and span 2000. With freq_step at
        // 0 as well, an arrow key in a linear sweep steps by a tenth of the span, here 200.
        reset_settings();
        settings_for_tests().freq_step = 0;
        gencorr_loaded = 0;
        // The trace memories are globals that outlive a test, so each slot is emptied, hidden and
        // freed of a pending store request before the next one runs.
        for (int k = 0; k < TRACE_SLOTS; ++k) {
            blank_trace_mem(k);
            trace_mem_on[k] = 0;
            trace_store_request[k] = 0;
        }
    }

    // Replaces the key script with these keys. ASSERT_EQ needs a void function and returns from
    // this one alone, so when the script cannot be opened the failure is recorded but the calling
    // test runs on.
    void type(const std::string &keys) {
        write_file("keys.txt", keys);
        ASSERT_EQ(kb_open_script("keys.txt"), 0);
    }

    // Runs one command from the given keys; the script then holds "X" as a marker, so the
    // test can see whether the command read more keys than it should.
    int command(const std::string &keys) {
        type(keys + "X");
        return get_command();
    }

    // Gives the slot rows that differ from point to point: 50 at point 0, 60 at point 10, 370 at
    // point 320, then 50 again at 321. A shifted or partly copied trace therefore does not compare
    // equal.
    void fill_slot(int k) {
        for (int i = 0; i < SWEEP_POINTS; ++i)
            trace_mem[k][i] = int16_t(50 + i % 321);
    }
};

struct SpanCase {
    double before, up, down;
};

class SpanSteps : public ::testing::TestWithParam<SpanCase> {};

// set_span works on the current span, so the start value is put back before each call. Direction 0
// is expected to act as a step down.
TEST_P(SpanSteps, UpAndDown) {
    const SpanCase &c = GetParam();
    settings_for_tests().span = c.before;
    set_span(1);
    EXPECT_DOUBLE_EQ(settings.span, c.up) << "up from " << c.before;
    settings_for_tests().span = c.before;
    set_span(-1);
    EXPECT_DOUBLE_EQ(settings.span, c.down) << "down from " << c.before;
    settings_for_tests().span = c.before;
    set_span(0);
    EXPECT_DOUBLE_EQ(settings.span, c.down) << "direction 0 from " << c.before;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SpanSteps,
    ::testing::Values(SpanCase{0, 0.1, 0}, SpanCase{0.05, 0.1, 0}, SpanCase{0.1, 0.2, 0},
                      SpanCase{0.15, 0.2, 0}, SpanCase{0.2, 0.5, 0.1}, SpanCase{0.3, 0.5, 0.1},
                      SpanCase{1, 2, 0.5}, SpanCase{1.5, 2, 0.5}, SpanCase{2000, 5000, 1000},
                      SpanCase{50000, 100000, 20000}, SpanCase{99999, 100000, 20000},
                      SpanCase{100000, 100000, 50000}, SpanCase{1e12, 100000, 50000}),
    [](const auto &info) { return case_name(info.index, num(info.param.before)); });

// From 0 to 100000 there are 19 steps: one to 0.1, then three in each of six decades. Forty calls
// leave 21 to spare, which show that the span stays put at either end.
TEST(SpanStepsWalk, UpReachesTheTopAndStays) {
    settings_for_tests().span = 0;
    for (int i = 0; i < 40; ++i)
        set_span(1);
    EXPECT_DOUBLE_EQ(settings.span, 100000);
    for (int i = 0; i < 40; ++i)
        set_span(-1);
    EXPECT_DOUBLE_EQ(settings.span, 0);
}

TEST_F(Commands, UpAndDownInALinearSweepDropTheIncrement) {
    settings_for_tests().span = 1.5;
    settings_for_tests().freq_step = 25;
    EXPECT_EQ(command("<Up>"), 0);
    EXPECT_DOUBLE_EQ(settings.span, 2);
    EXPECT_DOUBLE_EQ(settings.freq_step, 0);
    // Shows that the increment is really gone: had 25 still been in force, the center would have
    // moved to 10025.
    command("<Right>");
    EXPECT_DOUBLE_EQ(settings.center, 10000 + 0.2); // span x 10 / 100
    settings_for_tests().freq_step = 25;
    command("<Down>");
    EXPECT_DOUBLE_EQ(settings.span, 1);
    EXPECT_DOUBLE_EQ(settings.freq_step, 0);
}

// A press multiplies or divides the decades by 1.1. A step that would go too far is refused, not
// cut to the limit: 4.5 may go to 4.95, but 4.6 would become 5.06 and stays 4.6. The linear span
// must not move meanwhile.
TEST_F(Commands, UpAndDownInALogSweepScaleTheDecades) {
    struct {
        const char *key;
        double before, after;
    } cases[] = {{"<Up>", 2, 2.2},
                 {"<Up>", 4.5, 4.95},
                 {"<Up>", 4.6, 4.6},
                 {"<Down>", 2.2, 2},
                 {"<Down>", 0.01, 0.01 / 1.1}};
    for (auto &c : cases) {
        settings_for_tests().logsweep = 1;
        settings_for_tests().decades = c.before;
        settings_for_tests().span = 2000;
        command(c.key);
        EXPECT_DOUBLE_EQ(settings.decades, c.after) << c.key << " from " << c.before;
        EXPECT_DOUBLE_EQ(settings.span, 2000);
    }
}

// In a linear sweep a freq_step other than 0 wins over the span: 1000 goes to 1025, not 1200. In a
// log sweep the center is multiplied or divided by the same factor, 1.04 for two decades, so Right
// and then Left lead from 100 to 104 and back.
TEST_F(Commands, LeftAndRightSteps) {
    struct {
        int log;
        double decades, freq_step, center;
        const char *key;
        double after;
    } cases[] = {
        {0, 0, 25, 1000, "<Right>", 1025},    {0, 0, 25, 1000, "<Left>", 975},
        {0, 0, 0, 1000, "<Left>", 800},       // span 2000 x 10 / 100
        {0, 0, 0.1, 0.05, "<Left>", 0},       // below 0: the guard gives 0
        {1, 2, 0, 100, "<Right>", 104},       // 1 + 2 x 2 / 100
        {1, 2, 0, 104, "<Left>", 100},        //
        {1, 2, 0, 0.01, "<Left>", 0.01},      // lower limit would fall below 0.001
        {1, 2, 0, 0.1, "<Left>", 0.1 / 1.04}, //
        {0, 0, 1e9, 5e8, "<Right>", 1e9},     // the row's limit
    };
    for (auto &c : cases) {
        settings_for_tests().logsweep = c.log;
        settings_for_tests().decades = c.decades;
        settings_for_tests().freq_step = c.freq_step;
        settings_for_tests().center = c.center;
        command(c.key);
        EXPECT_NEAR(settings.center, c.after, 1e-9)
            << c.key << " from " << c.center << " log " << c.log;
    }
}

// The step is a tenth of a division: 1 dB at 10 dB per division, 0.05 at 0.5, 50 mV at 500 mV. At
// 0.1 dB per division it is the whole 0.1. Results are held to 80 and -80 dBm or 5000 and -5000
// mV, so 79.5 goes to 80, not 80.5. Each mode leaves the other's value alone.
TEST_F(Commands, PlusAndMinusMoveTheReference) {
    struct {
        int adc;
        double dBperdiv, refline, mVoffset;
        const char *key;
        double refline_after, mVoffset_after;
    } cases[] = {
        {0, 10, 79.5, 0, "+", 80, 0},
        {0, 10, -80, 0, "-", -80, 0},
        {0, 10, -10, 0, "+", -9, 0},
        {0, 0.1, -10, 0, "-", -10.1, 0},
        {0, 0.5, -10, 0, "+", -9.95, 0},
        {1, 10, -10, 0, "+", -10, 50},
        {1, 10, -10, 4990, "+", -10, 5000},
        {1, 10, -10, -4990, "-", -10, -5000},
        // An offset the gain command left beyond the limit: only the limit ahead counts.
        {1, 10, -10, 18000, "-", -10, 17950},
    };
    for (auto &c : cases) {
        settings_for_tests().ADC_mode = c.adc;
        settings_for_tests().dBperdiv = c.dBperdiv;
        settings_for_tests().refline = c.refline;
        settings_for_tests().mVoffset = c.mVoffset;
        settings_for_tests().mVperdiv = 500;
        command(c.key);
        EXPECT_NEAR(settings.refline, c.refline_after, 1e-9) << c.key << " adc " << c.adc;
        EXPECT_NEAR(settings.mVoffset, c.mVoffset_after, 1e-9) << c.key << " adc " << c.adc;
    }
    EXPECT_EQ(read_file("test.set"), SETUP_TEXT);
}

// A negative entry is taken and then raised to 0, not refused. The pointers are fetched once and
// read after the commands, which relies on settings_for_tests() returning the same object at each
// call.
TEST_F(Commands, GuardsAfterEveryCommand) {
    struct {
        const char *keys;
        double *value;
    } cases[] = {{"f-5<Enter>", &settings_for_tests().center},
                 {"s-1<Enter>", &settings_for_tests().span},
                 {"i-3<Enter>", &settings_for_tests().freq_step}};
    for (auto &c : cases) {
        EXPECT_EQ(command(c.keys), 0) << c.keys;
        EXPECT_DOUBLE_EQ(*c.value, 0) << c.keys;
    }
}

TEST_F(Commands, EscapeAndQuitEndTheProgram) {
    EXPECT_EQ(command("<Esc>"), 1);
    // The marker is still next, so Esc was read alone.
    EXPECT_EQ(getch(), 'X');
    EXPECT_EQ(command("q"), 1);
    EXPECT_EQ(command("Q"), 1);
}

TEST_F(Commands, UnusedKeysChangeNothing) {
    for (const char *key : {"<F10>", "<PgUp>", "<PgDn>", "<Home>", "<End>", "<Ins>", "<Del>",
                            "<A-k>", "<code:200>", "j"}) {
        EXPECT_EQ(command(key), 0) << key;
        EXPECT_EQ(getch(), 'X') << key;
        EXPECT_DOUBLE_EQ(settings.center, 10000) << key;
        EXPECT_DOUBLE_EQ(settings.span, 2000) << key;
    }
}

// The key after Space ends the pause and is carried out, here Right with its step of 25. A second
// Space just ends the pause: if it began another one, the X would be swallowed.
TEST_F(Commands, SpacePausesThenRunsTheNextKey) {
    settings_for_tests().freq_step = 25;
    command("<Space><Right>");
    EXPECT_DOUBLE_EQ(settings.center, 10025);
    EXPECT_EQ(getch(), 'X');
    command("<Space><Space>");
    EXPECT_DOUBLE_EQ(settings.center, 10025);
    EXPECT_EQ(getch(), 'X');
}

// The keys that only change the view keep a pause and read the frozen pass; the first
// command ends the pause and runs. With the classic key set any key ends it.
TEST_F(Commands, ViewKeysKeepAPause) {
    markers_clear();
    static SweepPass pass;
    lay_out_pass(&pass, {false, 995.0, 0.025}, SWEEP_POINTS);
    // Readings fall by 0.01 dB a point from -20, so the lowest is at the last point, 400, and a
    // level tells which point it came from: -23.98 is point 398.
    for (int p = 0; p < SWEEP_POINTS; ++p)
        pass.trace_r[p] = -20.0 - p / 100.0;
    markers_sweep_begun(pass);
    settings_for_tests().freq_step = 25;
    command("<Space><Ins><PgDn><PgDn><C-PgUp><F10><F11><F11><End><Right>");
    EXPECT_EQ(markers[0].point, 400); // End: the lowest reading of the frozen pass
    EXPECT_TRUE(delta_readout);
    EXPECT_DOUBLE_EQ(settings.center, 10025);
    EXPECT_EQ(getch(), 'X');
    char status[STATUS_BUF];
    status_text(status);
    EXPECT_EQ(std::strstr(status, "PAUSED"), nullptr) << status;

    // The marker moves two points back from 400. No command key follows here, so the X itself ends
    // the pause and the script is then empty.
    command("<Space><PgUp><PgUp>");
    EXPECT_EQ(markers[0].point, 398);
    char f[READOUT_LINE], l[READOUT_LINE];
    marker_readout(0, f, l);
    EXPECT_STREQ(l, "      -23.98 dBm");
    EXPECT_EQ(getch(), KEY_ESC) << "the X ended the pause";

    // PgDn ends the pause here instead of moving a marker, so the X is left over.
    settings_for_tests().classic = 1;
    command("<Space><PgDn>");
    EXPECT_EQ(getch(), 'X');
    markers_clear();
}

// Storing sets the request and blanks the rows at once, so the old trace is gone before a new one
// is taken. Hiding clears just the flag: row 60 at point 10 is still what fill_slot put there.
TEST_F(Commands, FunctionKeysStoreAndHide) {
    fill_slot(2);
    trace_mem_on[2] = 1;
    command("<F3>");
    EXPECT_EQ(trace_store_request[2], 1);
    for (int i = 0; i < SWEEP_POINTS; ++i)
        ASSERT_EQ(trace_mem[2][i], NO_ROW) << i;

    fill_slot(7);
    trace_mem_on[7] = 1;
    command("<A-F8>");
    EXPECT_EQ(trace_mem_on[7], 0);
    EXPECT_EQ(trace_mem[7][10], 60); // its points stay
    EXPECT_EQ(trace_store_request[7], 0);
}

// Alt and a digit hide a trace too (desktops take Alt-Fn), except in the classic key set.
TEST_F(Commands, AltDigitHidesATraceUnlessClassic) {
    // An extended key is a 0 followed by its scan code. The digits' codes follow one another, so
    // three past Alt-1 is Alt-4, which belongs to slot index 3.
    const std::string alt_4 = "<code:0><code:" + std::to_string(SCAN_ALT_1 + 3) + ">";
    trace_mem_on[3] = 1;
    settings_for_tests().classic = 1;
    command(alt_4);
    EXPECT_EQ(trace_mem_on[3], 1);
    EXPECT_EQ(getch(), 'X');
    settings_for_tests().classic = 0;
    command(alt_4);
    EXPECT_EQ(trace_mem_on[3], 0);
    EXPECT_EQ(getch(), 'X');
}

// No two rows answer the same key in the same mode; a setting a row edits has its
// catalogue row and a prompt; a key that only changes the view reads no prompt.
TEST(CommandTable, RowsAreConsistent) {
    // Rows in different modes may share a key, unless one of them serves both modes.
    const auto modes_meet = [](Mode a, Mode b) {
        return a == Mode::both || b == Mode::both || a == b;
    };
    for (size_t k = 0; k < command_table.size(); ++k) {
        const Command &c = command_table[k];
        if (c.key == 0 && c.scan == 0) continue;
        if (c.action == setting_command) {
            EXPECT_NE(c.setting, nullptr) << "row " << k;
        }
        if (c.setting != nullptr) {
            EXPECT_NE(setting_of(c.setting), nullptr) << "row " << k;
            EXPECT_NE(c.prompt, nullptr) << "row " << k;
        }
        if (c.view) {
            EXPECT_EQ(c.prompt, nullptr) << "row " << k;
        }
        for (size_t j = k + 1; j < command_table.size(); ++j) {
            const Command &o = command_table[j];
            if (!modes_meet(c.modes, o.modes)) continue;
            // Character keys are compared with character keys and scan codes with scan codes;
            // equal numbers of different kinds are different keys.
            for (const auto &[first, other] :
                 {std::pair{c.key, o.key}, std::pair{c.scan, o.scan}}) {
                if (first == 0 || other == 0) continue;
                // A row answers count keys from its first one. With first 10 and count 3 it covers
                // 10 to 12, so a row starting at 12 overlaps it and one starting at 13 does not.
                const bool overlap = other < first + c.count && first < other + o.count;
                EXPECT_FALSE(overlap) << "rows " << k << " and " << j;
            }
        }
    }
}

int view_runs = 0;
// The action is a plain function with no access to the test, so it counts its runs in a global,
// which the test sets to 0 before each round.
int count_view_run(const Command &, int, const char *) {
    ++view_runs;
    return 0;
}

// Keys that only change the view act inside the sweep's pass, character keys as well as
// extended ones; the first command stops the taking and waits for the main loop as typed.
TEST_F(Commands, ViewKeysOfEitherKindActInThePass) {
    // A table of the test's own, so the outcome does not hang on the real rows. F9 and j have no
    // row in it, yet they must stop the taking just as y does.
    const Command table[] = {
        {.key = 'x', .action = count_view_run, .view = true},
        {.scan = SCAN_F10, .action = count_view_run, .view = true},
        {.key = 'y', .action = count_view_run},
    };
    for (const char *command_key : {"y", "<F9>", "j"}) {
        view_runs = 0;
        type(std::string("<passes:0>X<F10>x") + command_key + "X");
        EXPECT_FALSE(take_view_keys(table)) << command_key;
        // X, F10 and x make three, so a capital finds the row of its small letter. The X after the
        // command key would make four if taking went on past it.
        EXPECT_EQ(view_runs, 3) << command_key;
        if (std::string(command_key) == "<F9>") {
            // Both halves of the extended key must still be waiting, in their order.
            EXPECT_EQ(getch(), 0);
            EXPECT_EQ(getch(), SCAN_F9);
        } else {
            EXPECT_EQ(getch(), command_key[0]);
        }
    }
}

// The slot holds points but SetUp left it hidden. The keys go through type() because the next
// unread one is the n of the name, not a marker.
TEST_F(Commands, WriteOfAHiddenSlotShowsNoPrompt) {
    fill_slot(2);
    type("<C-F3>name.trc<Enter>");
    get_command();
    EXPECT_EQ(getch(), 'n'); // the name was never read
    EXPECT_FALSE(std::filesystem::exists("name.trc"));
}

TEST_F(Commands, TraceFileWriteAndReadBack) {
    fill_slot(1);
    trace_mem_on[1] = 1;
    command("<C-F2>t2.trc<Enter>");
    EXPECT_EQ(getch(), 'X');
    std::string text = read_file("t2.trc");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), SWEEP_POINTS);

    // Read into slot index 4, which SetUp blanked, so equal rows can only have come through the
    // file.
    command("<S-F5>t2.trc<Enter>");
    EXPECT_EQ(trace_mem_on[4], 1);
    for (int i = 0; i < SWEEP_POINTS; ++i)
        ASSERT_EQ(trace_mem[4][i], trace_mem[1][i]) << i;
}

// Giving up a read leaves the slot shown with its rows. A missing file or an empty name must not
// switch a hidden slot on, and giving up a write must not leave a file behind.
TEST_F(Commands, TraceFilePromptsThatEnterNothing) {
    trace_mem_on[0] = 1;
    fill_slot(0);
    command("<S-F1><Esc>");
    EXPECT_EQ(trace_mem_on[0], 1);
    EXPECT_EQ(trace_mem[0][0], 50);
    command("<S-F2>missing.trc<Enter>");
    EXPECT_EQ(trace_mem_on[1], 0);
    command("<S-F3><Enter>");
    EXPECT_EQ(trace_mem_on[2], 0);
    command("<C-F1><Esc>");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2); // set + keys
}

// The name has 18 characters. If the prompt cut it short, the file would have another name; if it
// stopped reading early, the rest would come back in place of the x.
TEST_F(Commands, LongTraceFileNameIsUsedWhole) {
    fill_slot(0);
    trace_mem_on[0] = 1;
    type("<C-F1>measurement-01.trc<Enter>x");
    get_command();
    EXPECT_TRUE(std::filesystem::exists("measurement-01.trc"));
    EXPECT_EQ(getch(), 'x');
}

// True when no pixel of the message area is lit; one pixel of leftover text is enough to make it
// false.
bool message_box_empty() {
    for (int y = MSG_YBEG; y < SCREEN_HEIGHT - 10; ++y)
        for (int x = MSG_XBEG; x <= MSG_XEND; ++x)
            if (screen_pixels[y][x] != BLACK) return false;
    return true;
}

// Switching off works whether or not a correction is loaded. Switching on needs one: with none
// loaded the setting stays 0, and no message is shown.
TEST_F(Commands, GeneratorCorrectionToggle) {
    struct {
        int on, loaded, after;
    } cases[] = {{1, 1, 0}, {1, 0, 0}, {0, 1, 1}, {0, 0, 0}};
    for (auto &c : cases) {
        settings_for_tests().do_gencorr = c.on;
        gencorr_loaded = c.loaded;
        EXPECT_EQ(command("<A-z>"), 0);
        EXPECT_EQ(settings.do_gencorr, c.after) << c.on << c.loaded;
        EXPECT_TRUE(message_box_empty()) << c.on << c.loaded;
    }
    EXPECT_EQ(read_file("test.set"), SETUP_TEXT);
}

TEST_F(Commands, HelpKeyIsACommand) {
    EXPECT_EQ(command("?"), 0);
    EXPECT_EQ(getch(), 'X');
    EXPECT_EQ(command("?"), 0);
}

// Told to end while a prompt is open: the command is dropped and the main loop ends.
TEST_F(Commands, AbandonedPromptEndsTheLoop) {
    // Typed without the X marker, which the open prompt would read as part of the entry. The
    // script runs out before Enter, so 12 must not become the center.
    type("f12");
    EXPECT_EQ(get_command(), 1);
    EXPECT_DOUBLE_EQ(settings.center, 10000);
    fill_slot(0);
    trace_mem_on[0] = 1;
    type("<C-F1>name");
    EXPECT_EQ(get_command(), 1);
    EXPECT_FALSE(std::filesystem::exists("name"));
    EXPECT_EQ(read_file("test.set"), SETUP_TEXT);
}

// F9 before the first complete pass: the message line says so, the name typed is taken
// and no file is written.
TEST_F(Commands, CsvBeforeTheFirstCompletePass) {
    // Static because a lambda passed as a plain function pointer cannot capture a local. It keeps
    // its text between runs of the test, hence the clear.
    static std::string shown;
    shown.clear();
    set_message_line([](const char *text, int) { shown += text; }, MSG_ROW_CHARS);
    // A global that an earlier test may have filled; without this the key could find levels to
    // write.
    last_pass_levels.valid = false;
    command("<F9>early<Enter>");
    // The hook is taken out before the checks, so later tests do not go on adding to this string.
    set_message_line(nullptr, 0);
    EXPECT_EQ(shown, "No complete pass yet: no CSV file written");
    EXPECT_EQ(getch(), 'X');
    EXPECT_FALSE(std::filesystem::exists("early.csv"));
}

} // namespace
