// The letter commands: prompts per mode, values, range rules and the setup-file writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/commands.h"
#include "display/bmp_dump.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "measure/gen_corr.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/test_names.h"

namespace {

// Every key a letter command may write, with a value no command writes, so a rewrite shows.
const char *const SETUP_TEXT = "* command test setup\n"
                               "center=1\n"
                               "span=1\n"
                               "refline=1\n"
                               "decades=1\n"
                               "ext_atten=1\n"
                               "Cpar=1\n"
                               "dBperdiv=1\n"
                               "emphasis_dB=1\n"
                               "ext_mult=1\n"
                               "fofs=1\n"
                               "lpt_base=1\n"
                               "title=1\n"
                               "wait_states=1\n"
                               "do_gencorr=0\n"
                               "[DATA]\n";

// SETUP_TEXT with the line of the key in new_line ("key=value") replaced by it.
std::string setup_with(const std::string &new_line) {
    // The "=" belongs to the key: "decades=6.000000" gives "decades=", so a longer key that starts
    // with the same letters is no match.
    std::string key = new_line.substr(0, new_line.find('=') + 1);
    std::string text = SETUP_TEXT;
    // The newline in front ties the match to the start of a line; every key has one, as SETUP_TEXT
    // opens with a comment line. The key must be in SETUP_TEXT: for a missing one find gives npos,
    // npos + 1 is 0, and the first line would be replaced instead.
    size_t at = text.find("\n" + key) + 1;
    size_t end = text.find('\n', at);
    // The range stops short of the newline, so the line after it stays a line of its own.
    return text.replace(at, end - at, new_line);
}

// Gives a value as %f writes it, with six decimals. The longest finite double takes 317 characters
// (sign, 309 digits, point, six decimals), so 400 hold any value.
std::string fmt_f(double v) {
    char s[400];
    snprintf(s, sizeof s, "%f", v);
    return s;
}

// Each test gets its own directory with a fresh setup file, feeds keys through a script and calls
// run_key as the main loop would. The tests use relative names such as test.set and keys.txt while
// SET_FNAME holds the full path, so they count on dir being the working directory.
class LetterCommands : public ::testing::Test {
  protected:
    // Declared before dir, because members are initialised in this order and dir takes its path
    // from tmp.
    TempDir tmp{"trolmer_letters_", TempDir::ENTER};
    const std::filesystem::path dir = tmp.path();

    void SetUp() override {
        write_file("test.set", SETUP_TEXT);
        snprintf(SET_FNAME, PATH_BUF, "%s/test.set", dir.c_str());
        // A global that outlives a test: ReadOnlySetupIsNeverWritten sets it to 1, and the writes
        // expected by the other tests would then be missing.
        demo = 0;

        // The reset has to come before the values below, which would otherwise be lost to it.
        reset_settings();
        // Values no default has, so a command that leaves them shows.
        settings_for_tests().ext_atten = 3;
        hw_settings_for_tests().lpt_base = 0x378;
        snprintf(settings_for_tests().title, TITLE_BUF, "Old title");
    }

    // Puts the keys in a script file and makes it the keyboard's input; names in angle brackets
    // such as <Enter> are single keys. Tests call it again for each case and count on the next key
    // read being the first of the new script. A failed ASSERT returns from this method only, so
    // the test itself would go on.
    void type(const std::string &keys) {
        write_file("keys.txt", keys);
        ASSERT_EQ(kb_open_script("keys.txt"), 0);
    }

    // Reads the file anew at each call, so a test sees what a command wrote before run_key
    // returned, not what a later exit would write.
    std::string setup() { return read_file("test.set"); }
};

// One key press with its typed answer, and what must hold afterwards. The value is named by a
// function and not stored, because it has to be read after the command has run.
struct LetterCase {
    int key;
    const char *typed;
    int adc;
    double (*value)();
    double expected;
    const char *line; // the line written at once, or nullptr when the file stays as it was
};

// gtest prints the parameter of a failing case with this. The key is held as an int, so without
// the cast it would show as a number.
std::ostream &operator<<(std::ostream &os, const LetterCase &c) {
    return os << "key '" << char(c.key) << "' typed \"" << c.typed << "\" adc " << c.adc;
}

// This and the functions after it give the table a plain function pointer for each setting. All of
// them return double, so one comparison serves for the whole numbers too.
double get_center() {
    return settings.center;
}
double get_span() {
    return settings.span;
}
double get_freq_step() {
    return settings.freq_step;
}
double get_decades() {
    return settings.decades;
}
double get_ext_mult() {
    return settings.ext_mult;
}
double get_fofs() {
    return settings.fofs;
}
double get_refline() {
    return settings.refline;
}
double get_dBperdiv() {
    return settings.dBperdiv;
}
double get_ext_atten() {
    return settings.ext_atten;
}
double get_emphasis() {
    return settings.emphasis_dB;
}
double get_Cpar() {
    return settings.Cpar;
}
double get_mVoffset() {
    return settings.mVoffset;
}
double get_wait_states() {
    return settings.wait_states;
}
double get_skip_points() {
    return settings.skip_points;
}
double get_lpt_base() {
    return hw_settings.lpt_base;
}

// Frequencies are held in kHz: "1M5" becomes 1500, "455h" becomes 0.455. Values out of range are
// moved to the nearest limit, so -100 for 'r' gives -80. Escape keeps the value, yet 'a' and 'o'
// still write their line, while the frequency letters leave the file alone. A letter that the mode
// has no prompt for changes nothing, as 'a' with adc 1. The port is typed in decimal or with 0x
// but written in hex without a prefix: 888 is 0x378 and gives "lpt_base=378".
const LetterCase letter_cases[] = {
    {'f', "1M5<Enter>", 0, get_center, 1500, nullptr},
    {'F', "1M5<Enter>", 0, get_center, 1500, nullptr},
    {'f', "<Esc>", 0, get_center, 10000, nullptr},
    {'f', "abc<Enter>", 0, get_center, 10000, nullptr},
    {'f', "<Up>5<Enter>", 0, get_center, 5, nullptr}, // an extended key is no character
    {'f', "455h<Enter>", 1, get_center, 0.455, nullptr},
    {'a', "<Esc>", 0, get_ext_atten, 3, "ext_atten=3.000000"},
    {'a', "6.5<Enter>", 0, get_ext_atten, 6.5, "ext_atten=6.500000"},
    {'a', "6.5<Enter>", 1, get_ext_atten, 3, nullptr},
    {'c', "-5<Enter>", 0, get_Cpar, 0, "Cpar=0.000000"},
    {'c', "20000<Enter>", 0, get_Cpar, 10000, "Cpar=10000.000000"},
    {'c', "100<Enter>", 1, get_Cpar, 0, nullptr},
    {'d', "0<Enter>", 0, get_dBperdiv, 0.1, "dBperdiv=0.100000"},
    {'d', "0.5<Enter>", 0, get_dBperdiv, 0.5, "dBperdiv=0.500000"},
    {'d', "100<Enter>", 0, get_dBperdiv, 20, "dBperdiv=20.000000"},
    {'d', "5<Enter>", 1, get_dBperdiv, 10, nullptr},
    {'e', "6<Enter>", 0, get_emphasis, 6, "emphasis_dB=6.000000"},
    {'e', "6<Enter>", 1, get_emphasis, 0, nullptr},
    {'i', "25k<Enter>", 0, get_freq_step, 25, nullptr},
    {'k', "x=3<Enter>", 1, get_skip_points, 3, nullptr},
    {'l', "0<Enter>", 0, get_decades, 0, "decades=0.000000"},
    {'l', "6<Enter>", 0, get_decades, 6, "decades=6.000000"},
    {'l', "3<Enter>", 1, get_decades, 3, "decades=3.000000"},
    {'m', "0.5<Enter>", 0, get_ext_mult, 1, "ext_mult=1.000000"},
    {'m', "4<Enter>", 1, get_ext_mult, 4, "ext_mult=4.000000"},
    {'o', "-10.7M<Enter>", 0, get_fofs, -10700, "fofs=-10700.000000"},
    {'o', "-inf<Enter>", 0, get_fofs, 0, "fofs=0.000000"}, // not a usable offset
    {'o', "<Esc>", 1, get_fofs, 0, "fofs=0.000000"},
    {'p', "0x278<Enter>", 0, get_lpt_base, 0x278, "lpt_base=278"},
    {'p', "888<Enter>", 1, get_lpt_base, 0x378, "lpt_base=378"},
    {'r', "-100<Enter>", 0, get_refline, -80, nullptr},
    {'r', "95<Enter>", 0, get_refline, 80, nullptr},
    {'r', "-20<Enter>", 0, get_refline, -20, nullptr},
    {'r', "-20<Enter>", 1, get_refline, -10, nullptr},
    {'s', "5k<Enter>", 0, get_span, 5, nullptr},
    {'w', "-5<Enter>", 0, get_wait_states, 0, "wait_states=0"},
    {'w', "5000<Enter>", 1, get_wait_states, 3000, "wait_states=3000"},
    {'w', "12<Enter>", 0, get_wait_states, 12, "wait_states=12"},
    {'z', "-6000<Enter>", 1, get_mVoffset, -5000, nullptr},
    {'z', "6000<Enter>", 1, get_mVoffset, 5000, nullptr},
    {'z', "123<Enter>", 1, get_mVoffset, 123, nullptr},
    {'g', "100<Enter>", 0, get_mVoffset, 0, nullptr},
    {'j', "1<Enter>", 0, get_center, 10000, nullptr},
};

// Joins the fixture with gtest's parameter interface, so each row runs as a test of its own with a
// new directory and reset settings.
class LetterTable : public LetterCommands, public ::testing::WithParamInterface<LetterCase> {};

// The mode is set before the key, since it decides which letters prompt. A result of 0 means the
// program goes on. The whole file is compared, so a command that touched a second line, the
// comment or the [DATA] mark would fail as well.
TEST_P(LetterTable, SetsValueAndWritesSetup) {
    const LetterCase &c = GetParam();
    settings_for_tests().ADC_mode = c.adc;
    type(c.typed);
    EXPECT_EQ(run_key(false, c.key), 0);
    EXPECT_DOUBLE_EQ(c.value(), c.expected);
    EXPECT_EQ(setup(), c.line ? setup_with(c.line) : std::string(SETUP_TEXT));
}

// gtest wants each name unique and made of letters, digits and underscores. The typed text has
// characters such as "<" and ".", and rows can look alike, so case_name gets the row's index along
// with the text.
INSTANTIATE_TEST_SUITE_P(
    Letters, LetterTable, ::testing::ValuesIn(letter_cases), [](const auto &info) {
        return case_name(info.index, std::string(1, static_cast<char>(info.param.key)) + " " +
                                         info.param.typed + (info.param.adc ? " adc" : ""));
    });

// A prompt is shown (and reads a line) exactly for the letters of the mode's table.
TEST_F(LetterCommands, PromptsOnlyForTheLettersOfTheTable) {
    // Indexed by ADC_mode. The letters 'q', 'b' and 'v' are in neither table although they do
    // something: they act at once and read no line.
    const char *const tables[2] = {"fcsidrpmletkwzaho", "fosigzpmltkwh"};
    for (int adc = 0; adc < 2; ++adc) {
        for (int letter = 'a'; letter <= 'z'; ++letter) {
            for (int key : {letter, letter - 'a' + 'A'}) {
                // Set again for each key, because 'v' switches the mode and would leave the keys
                // after it to be checked against the wrong table.
                settings_for_tests().ADC_mode = adc;
                // A prompt takes the Escape, so the next key is X. Without a prompt the Escape is
                // still waiting and getch returns that instead.
                type("<Esc>X");
                run_key(false, key);
                bool prompted = getch() == 'X';
                bool in_table = strchr(tables[adc], letter) != nullptr;
                EXPECT_EQ(prompted, in_table) << "key " << char(key) << " adc " << adc;
            }
        }
    }
}

// Alt-a takes the count of passes averaged over, 1 to 256; any other leaves it as it was,
// and the setup file is not rewritten. With classic=1 it does nothing.
TEST_F(LetterCommands, AltAPromptsForThePassesAveraged) {
    const struct {
        const char *typed;
        int expected;
    } cases[] = {{"16<Enter>", 16}, {"256<Enter>", 256}, {"257<Enter>", 4}, {"0<Enter>", 4},
                 {"-3<Enter>", 4},  {"1<Enter>", 1},     {"<Esc>", 4},      {"x<Enter>", 4}};
    for (const auto &c : cases) {
        // Back to 4 for each row, so a refused entry shows as 4 and not as the value of the row
        // before. Unlike most letter values, 257 is refused and not moved to the limit of 256.
        settings_for_tests().average = 4;
        type(c.typed);
        // The first argument marks an extended key, so the second is a scan code and not a
        // character. The table is indexed by the letter's distance from 'a', here 0.
        EXPECT_EQ(run_key(true, SCAN_ALT_LETTER['a' - 'a']), 0);
        EXPECT_EQ(settings.average, c.expected) << c.typed;
    }
    EXPECT_EQ(setup(), SETUP_TEXT);
    settings_for_tests().classic = 1;
    // With no prompt to read the line, its first character is still the next key; had one read it,
    // the X would be next.
    type("16<Enter>X");
    run_key(true, SCAN_ALT_LETTER['a' - 'a']);
    EXPECT_EQ(getch(), '1');
    EXPECT_EQ(settings.average, 4);
}

// Both cases of the letter return 1, the result that ends the program. The X is still unread after
// both calls, so quitting asks for no confirmation.
TEST_F(LetterCommands, QuitLetterEndsTheProgram) {
    type("X");
    EXPECT_EQ(run_key(false, 'q'), 1);
    EXPECT_EQ(run_key(false, 'Q'), 1);
    EXPECT_EQ(getch(), 'X');
}

// The top of the display lies at 4 * mVperdiv - mVoffset, here 2000 - 0 = 2000 mV, and a new gain
// moves the offset to keep it there. For 100 the offset becomes 400 - 2000 = -1600. A typed 5 is
// raised to 10, which gives 40 - 2000 = -1960.
TEST_F(LetterCommands, GainKeepsTheTopOfTheDisplay) {
    struct {
        const char *typed;
        double mVperdiv, mVoffset;
    } cases[] = {{"100<Enter>", 100, -1600}, {"5<Enter>", 10, -1960}, {"<Esc>", 500, 0}};
    for (auto &c : cases) {
        settings_for_tests().ADC_mode = 1;
        settings_for_tests().mVperdiv = 500;
        settings_for_tests().mVoffset = 0;
        type(c.typed);
        run_key(false, 'g');
        EXPECT_DOUBLE_EQ(settings.mVperdiv, c.mVperdiv) << c.typed;
        EXPECT_DOUBLE_EQ(settings.mVoffset, c.mVoffset) << c.typed;
        EXPECT_DOUBLE_EQ(4 * settings.mVperdiv - settings.mVoffset, 2000) << c.typed;
    }
}

// A typed 0 asks for the linear display, though the scale itself is then stored as 0.1. The second
// entry shows that a usable scale clears the flag again.
TEST_F(LetterCommands, DisplayScaleSetsLinearFlag) {
    type("0<Enter>");
    run_key(false, 'd');
    EXPECT_EQ(settings.linear, 1);
    type("0.5<Enter>");
    run_key(false, 'd');
    EXPECT_EQ(settings.linear, 0);
}

// The rows run in order on the same settings: 6 sets do_emphasis and the 0 after it must clear it.
// The sweep is logarithmic for counts above 0 up to and including 5, so 5 sets logsweep, 5.01 and
// -1 clear it, and 0.5 sets it again.
TEST_F(LetterCommands, EmphasisAndLogSweepFlagsFollowTheValue) {
    struct {
        int key;
        const char *typed;
        int *flag;
        int expected;
    } cases[] = {{'e', "6<Enter>", &settings_for_tests().do_emphasis, 1},
                 {'e', "0<Enter>", &settings_for_tests().do_emphasis, 0},
                 {'l', "5<Enter>", &settings_for_tests().logsweep, 1},
                 {'l', "5.01<Enter>", &settings_for_tests().logsweep, 0},
                 {'l', "-1<Enter>", &settings_for_tests().logsweep, 0},
                 {'l', "0.5<Enter>", &settings_for_tests().logsweep, 1}};
    for (auto &c : cases) {
        type(c.typed);
        run_key(false, c.key);
        EXPECT_EQ(*c.flag, c.expected) << char(c.key) << " " << c.typed;
    }
}

TEST_F(LetterCommands, TitleIsTakenAsTyped) {
    // The double space and the "1M5" must both survive: a title is plain text, while a frequency
    // prompt would turn the same "1M5" into 1500.
    type("My  title 1M5<Enter>");
    run_key(false, 't');
    EXPECT_STREQ(settings.title, "My  title 1M5");
    EXPECT_EQ(setup(), setup_with("title=My  title 1M5"));

    // Escape leaves the title as it was; Enter on an empty line empties it.
    type("<Esc>");
    run_key(false, 'T');
    EXPECT_STREQ(settings.title, "My  title 1M5");
    EXPECT_EQ(setup(), setup_with("title=My  title 1M5"));
    type("<Enter>");
    run_key(false, 'T');
    EXPECT_STREQ(settings.title, "");
    EXPECT_EQ(setup(), setup_with("title="));
}

// A full entry takes nothing more and waits for Enter: what was typed beyond it never runs
// as commands. The classic entry ends by itself at its 70th character.
TEST_F(LetterCommands, LongestEntryIsSeventyCharacters) {
    // Seventy characters make 11111; all seventy-five would make 1111111111.
    const std::string digits = std::string(65, '0') + std::string(10, '1');
    for (int classic_keys : {0, 1}) {
        settings_for_tests().classic = classic_keys;
        // Five of the ten ones fit after the 65 zeros. The rest of the line would be commands if
        // it leaked out: 'd' opens the display scale prompt and 2 would answer it. The X marks the
        // first key after the entry's own Enter.
        type(digits + "d2<Enter>X");
        run_key(false, 'o');
        EXPECT_DOUBLE_EQ(settings.fofs, 11111.0) << settings.classic;
        EXPECT_EQ(setup(), setup_with("fofs=" + fmt_f(settings.fofs))) << settings.classic;
        EXPECT_EQ(getch(), settings.classic ? '1' : 'X') << settings.classic;
    }
}

// A huge value is limited on entry, so its line fits the setup reader and reads back as
// written; the sweep stays linear as for any count of decades beyond five.
TEST_F(LetterCommands, HugeValuesAreLimitedAndWrittenAsTheyReadBack) {
    // Without a limit, %f would write this value with 301 digits before the point.
    type("1e300<Enter>");
    run_key(false, 'l');
    EXPECT_EQ(settings.logsweep, 0);
    EXPECT_EQ(settings.decades, DECADES_LIMIT);
    EXPECT_EQ(setup(), setup_with("decades=" + fmt_f(DECADES_LIMIT)));
}

// The letter flips do_BW in either case, but only with ADC_mode 0. In the other mode the flag has
// to stay 0.
TEST_F(LetterCommands, BandwidthPanelToggle) {
    type("");
    run_key(false, 'b');
    EXPECT_EQ(settings.do_BW, 1);
    run_key(false, 'B');
    EXPECT_EQ(settings.do_BW, 0);
    settings_for_tests().ADC_mode = 1;
    run_key(false, 'b');
    EXPECT_EQ(settings.do_BW, 0);
}

// Going to ADC_mode 1 must clear do_BW, as 'b' does nothing there and could not switch the panel
// off. Going back does not depend on the panel.
TEST_F(LetterCommands, ModeToggleSwitchesThePanelOff) {
    type("");
    settings_for_tests().do_BW = 1;
    run_key(false, 'v');
    EXPECT_EQ(settings.ADC_mode, 1);
    EXPECT_EQ(settings.do_BW, 0);
    run_key(false, 'V');
    EXPECT_EQ(settings.ADC_mode, 0);
}

// The sizes are those of a 640 by 480 BMP: 54 bytes of headers, four for each palette colour, then
// the rows. With two colours that is 54 + 8 and 80 bytes a row; with sixteen it is 54 + 64 and 320
// bytes a row.
TEST_F(LetterCommands, HardcopyNames) {
    constexpr long MONO_SIZE = 62 + 80 * 480;
    constexpr long COLOUR_SIZE = 118 + 320 * 480;
    struct {
        const char *typed;
        int colour;
        const char *file;
        long size;
    } cases[] = {{"plot<Enter>", 0, "plot.bmp", MONO_SIZE},
                 {"plot.img<Enter>", 0, "plot.img", MONO_SIZE},
                 {"col<Enter>", 1, "col.bmp", COLOUR_SIZE}};
    for (auto &c : cases) {
        settings_for_tests().color_bmp = c.colour;
        type(c.typed);
        run_key(false, 'h');
        ASSERT_TRUE(std::filesystem::exists(c.file)) << c.file;
        EXPECT_EQ(long(std::filesystem::file_size(c.file)), c.size) << c.file;
    }
    // A name that already has a dot must not get the default ending as well.
    EXPECT_FALSE(std::filesystem::exists("plot.img.bmp"));
}

TEST_F(LetterCommands, HardcopyWithEmptyNameWritesNothing) {
    type("<Enter>");
    // Counted after the first script is written, since keys.txt lies in the same directory. The
    // second call of type overwrites that file, so it adds no entry.
    auto before = std::distance(std::filesystem::directory_iterator(dir), {});
    run_key(false, 'h');
    type("<Esc>");
    run_key(false, 'h');
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), before);
}

TEST_F(LetterCommands, ZeroLineWithoutLevelOrDisabledDoesNothing) {
    // The name points into the test's directory, where no such file exists yet, so finding one
    // later can only mean that the command wrote it.
    snprintf(settings_for_tests().gen_cal_fname, PATH_BUF, "%s/gen.zer", dir.c_str());
    struct {
        const char *typed;
        int disable;
    } cases[] = {{"abc<Enter>X", 0}, {"<Esc>X", 0}, {"-12<Enter>X", 1}};
    // The first two rows give no level to work with. The third gives a usable one, -12, but has
    // gencorr_disable set, so the line is read and then dropped.
    for (auto &c : cases) {
        settings_for_tests().gencorr_disable = c.disable;
        type(c.typed);
        run_key(false, 'z');
        EXPECT_EQ(getch(), 'X') << c.typed; // the prompt read the line
        EXPECT_EQ(settings.do_gencorr, 0) << c.typed;
        EXPECT_FALSE(std::filesystem::exists(settings.gen_cal_fname)) << c.typed;
        EXPECT_EQ(setup(), SETUP_TEXT) << c.typed;
    }
}

// Told to end while a prompt is open: the command is dropped and nothing is written.
TEST_F(LetterCommands, AbandonedPromptChangesNothing) {
    // None of these entries has an Enter or Escape, so the script runs out while the prompt waits;
    // for 'd' that is before the first character. run_key then returns 1, as it does for 'q'. The
    // 7 for 'a' would be a valid attenuation, yet ext_atten must still be 3.
    struct {
        int key;
        const char *typed;
    } cases[] = {{'t', "New"}, {'a', "7"}, {'w', "9"}, {'f', "55"}, {'h', "pic"}, {'d', ""}};
    for (auto &c : cases) {
        type(c.typed); // the script ends inside the prompt
        EXPECT_EQ(run_key(false, c.key), 1) << char(c.key);
        EXPECT_TRUE(kb_quit_requested());
    }
    EXPECT_STREQ(settings.title, "Old title");
    EXPECT_DOUBLE_EQ(settings.ext_atten, 3);
    EXPECT_EQ(settings.wait_states, 0);
    EXPECT_DOUBLE_EQ(settings.center, 10000);
    EXPECT_DOUBLE_EQ(settings.dBperdiv, 10);
    EXPECT_FALSE(std::filesystem::exists("pic.bmp"));
    EXPECT_EQ(setup(), SETUP_TEXT);
}

// With demo set, the command still changes the value in memory; only the write to the setup file
// is left out.
TEST_F(LetterCommands, ReadOnlySetupIsNeverWritten) {
    demo = 1;
    type("7<Enter>");
    run_key(false, 'a');
    EXPECT_DOUBLE_EQ(settings.ext_atten, 7);
    EXPECT_EQ(setup(), SETUP_TEXT);
}

} // namespace
