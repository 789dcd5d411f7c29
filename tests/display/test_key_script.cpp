// Key scripts: the tokens, comments and line ends, the passes that hold keys back from
// kbhit, the Escape at the end of a script and the refusal of unknown tokens.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "display/keyboard.h"
#include "setup/exit_status.h"
#include "setup/file_writer.h"
#include "tests/temp_dir.h"
#include "tests/test_names.h"

namespace {

// Made before a death test forks its child, which ends with _Exit and so removes nothing.
const TempDir scripts("test_key_script_");

std::string script_path() {
    return (scripts / "keys.txt").string();
}

// Binary mode keeps carriage returns and line feeds as given, which the line-end cases depend on.
// The function returns void because the ASSERT macros leave it with a plain return.
void write_script(const std::string &text) {
    FILE *f = std::fopen(script_path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// The file is gone before the first key is read, so the tests also require that kb_open_script
// does not need its name again.
int open_script(const std::string &text) {
    write_script(text);
    const int status = kb_open_script(script_path().c_str());
    std::remove(script_path().c_str());
    return status;
}

// Every byte the script delivers, up to and including the Escape that ends it.
std::vector<int> all_keys() {
    // The flag turns true only once the script's closing Escape has been read, so that Escape is
    // in the list, while one typed by the script does not end the loop. The limit of 1000 stops a
    // script that would never end.
    std::vector<int> keys;
    while (!kb_quit_requested() && keys.size() < 1000)
        keys.push_back(getch());
    return keys;
}

// A cursor, function or Alt key counts as two entries, a 0 and then its scan code: the Up key is
// 0, 0x48.
struct KeysCase {
    const char *name;
    std::string script;
    std::vector<int> keys; // without the final Escape
};

class ScriptKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(ScriptKeys, DeliversTheseBytes) {
    const KeysCase &c = GetParam();
    // No passes are run here, so the hold is set to none. The prefix has a line of its own because
    // a comment is recognised only at the start of a line: put straight before the script, it
    // would turn the first comment into keys.
    ASSERT_EQ(open_script("<passes:0>\n" + c.script), 0);
    std::vector<int> want = c.keys;
    want.push_back(KEY_ESC);
    EXPECT_EQ(all_keys(), want);
}

// Line feeds and the carriage return before one give no key, while a carriage return alone is
// Enter. In the comments case the first and third lines vanish, but the last begins with two
// blanks, so its # is typed like the rest. Bytes above 127 must arrive as positive values: 0xE4 is
// 228, not a negative char.
const KeysCase KEYS_CASES[] = {
    {"plain", "a1 .", {'a', '1', ' ', '.'}},
    {"named", "<Esc><Enter><Bksp><Tab><Space><lt>", {27, 13, 8, 9, 32, '<'}},
    {"cursor",
     "<Up><Down><Left><Right><PgUp><PgDn><Home><End><Ins><Del>",
     {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D, 0, 0x49, 0, 0x51, 0, 0x47, 0, 0x4F, 0, 0x52, 0, 0x53}},
    {"function",
     "<F1><F10><F11><F12><S-F1><S-F10><C-F1><C-F10><A-F1><A-F10>",
     {0, 0x3B, 0, 0x44, 0, 0x85, 0, 0x86, 0, 0x54, 0, 0x5D, 0, 0x5E, 0, 0x67, 0, 0x68, 0, 0x71}},
    {"alt_letters", "<A-a><A-z><A-q><A-m>", {0, 0x1E, 0, 0x2C, 0, 0x10, 0, 0x32}},
    {"alt_digits", "<A-1><A-4><A-8><A-9><A-0>", {0, 0x78, 0, 0x7B, 0, 0x7F, 0, 0x80, 0, 0x81}},
    {"raw_codes", "<code:0><code:255><code:7>", {0, 255, 7}},
    {"high_byte", "\xE4\xB0", {0xE4, 0xB0}},
    {"line_ends", "x\r\ny\nz\r\n", {'x', 'y', 'z'}},
    {"lone_cr_is_enter", "a\rb", {'a', 13, 'b'}},
    {"comments",
     "# a comment <Nonsense>\r\nq\n#\n  #not a comment",
     {'q', ' ', ' ', '#', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'}},
    {"hash_inside_line", "a#b", {'a', '#', 'b'}},
    {"gt_alone", "a>b", {'a', '>', 'b'}},
    {"empty", "", {}},
};

// Test names may hold only letters, digits and underscores, so the names in the table keep to
// these.
INSTANTIATE_TEST_SUITE_P(Tokens, ScriptKeys, ::testing::ValuesIn(KEYS_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadCase {
    std::string script;
    const char *token;
    int line;
};

class BadToken : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadToken, IsRefusedWithItsLine) {
    const BadCase &c = GetParam();
    ::testing::internal::CaptureStdout();
    // The script goes in without the prefix line used for good scripts, which would move every
    // line number by one.
    const int status = open_script(c.script);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, EXIT_USAGE);
    EXPECT_THAT(out, ::testing::HasSubstr(c.token));
    EXPECT_THAT(out, ::testing::HasSubstr("line " + std::to_string(c.line)));
}

// Names must match exactly: the case counts, a leading zero is refused, and a code ends at 255.
INSTANTIATE_TEST_SUITE_P(
    Tokens, BadToken,
    ::testing::Values(BadCase{"<Foo>", "<Foo>", 1}, BadCase{"ok\r\n\n<F13>", "<F13>", 3},
                      BadCase{"#x\n<code:256>", "<code:256>", 2},
                      BadCase{"<passes:-1>", "<passes:-1>", 1}, BadCase{"<A-10>", "<A-10>", 1},
                      BadCase{"<F0>", "<F0>", 1}, BadCase{"<F01>", "<F01>", 1},
                      BadCase{"<esc>", "<esc>", 1}, BadCase{"<code:>", "<code:>", 1},
                      BadCase{"a\n<Esc\n>", "<Esc", 2}, BadCase{"ab<Up", "<Up", 1}),
    [](const auto &info) { return case_name(info.index, info.param.token); });

TEST(KeyScript, AMissingFileIsRefused) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kb_open_script("/nonexistent/keys.txt"), EXIT_USAGE);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("/nonexistent/keys.txt"));
}

// Walks through the count for a hold of two: a completed pass makes one, the interrupted one
// leaves it there, the next completed pass makes two and kbhit reports the key. Reading that key
// starts the count again at zero.
TEST(KeyScript, PassesHoldKeysFromKbhitButNotFromGetch) {
    ASSERT_EQ(open_script("<passes:2>ab"), 0);
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    end_of_pass(false); // an interrupted pass does not count
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    EXPECT_NE(kbhit(), 0);
    EXPECT_NE(kbhit(), 0); // the key stays waiting
    EXPECT_EQ(getch(), 'a');
    // Counted again from the key just read.
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 'b');
    // The end of the script is held like a key.
    EXPECT_FALSE(kb_quit_requested());
    end_of_pass(true);
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    EXPECT_NE(kbhit(), 0);
    // Seeing the end with kbhit is not enough; the request to quit is made by reading the Escape.
    EXPECT_FALSE(kb_quit_requested());
    EXPECT_EQ(getch(), KEY_ESC);
    EXPECT_TRUE(kb_quit_requested());
    // From then on every read is Escape at once.
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), KEY_ESC);
    EXPECT_EQ(getch(), KEY_ESC);
}

// Not one pass is completed, yet all keys come: a caller waiting in getch would otherwise never
// reach the end of a pass.
TEST(KeyScript, GetchTakesHeldKeysAtOnce) {
    ASSERT_EQ(open_script("<passes:5>abc"), 0);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
    EXPECT_EQ(getch(), 'c');
    EXPECT_EQ(getch(), KEY_ESC);
    EXPECT_TRUE(kb_quit_requested());
}

TEST(KeyScript, OnePassByDefaultAndTheScanCodeFollowsAtOnce) {
    // The hold applies from its token on: Up has the default of one pass, x has none, and the
    // final 3 has only the closing Escape left to hold.
    ASSERT_EQ(open_script("<Up><passes:0>x<passes:3>"), 0);
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    ASSERT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 0);
    EXPECT_NE(kbhit(), 0); // the scan code belongs to the same key
    EXPECT_EQ(getch(), 0x48);
    EXPECT_NE(kbhit(), 0); // passes:0
    EXPECT_EQ(getch(), 'x');
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(kbhit(), 0) << i;
        end_of_pass(true);
    }
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), KEY_ESC);
}

// Both Escapes have the same value, so the caller can tell them apart only by kb_quit_requested.
// Opening another script clears that flag as well as the keys.
TEST(KeyScript, ATypedEscapeIsNoRequestToQuitAndANewScriptStartsAfresh) {
    ASSERT_EQ(open_script("<passes:0><Esc>"), 0);
    EXPECT_EQ(getch(), KEY_ESC);
    EXPECT_FALSE(kb_quit_requested());
    EXPECT_EQ(getch(), KEY_ESC);
    EXPECT_TRUE(kb_quit_requested());
    ASSERT_EQ(open_script("<passes:0>k"), 0);
    EXPECT_FALSE(kb_quit_requested());
    EXPECT_EQ(getch(), 'k');
}

TEST(KeyScript, ScriptedDelayDoesNotSleep) {
    ASSERT_EQ(open_script("a"), 0);
    EXPECT_TRUE(kb_scripted());
    // 86,400,000 milliseconds, which still fits a 32-bit int.
    delay(24 * 60 * 60 * 1000); // would hold the test for a day
    EXPECT_EQ(getch(), 'a');
}

TEST(KeyScript, KbOpenReadsTheScriptNamedByTheEnvironment) {
    // Written without open_script, which would delete the file before kb_open could read it.
    write_script("<passes:0>z");
    ASSERT_EQ(setenv("TROLMER_KEYS", script_path().c_str(), 1), 0);
    EXPECT_EQ(kb_open(), 0);
    EXPECT_EQ(getch(), 'z');
    write_script("<Bad>");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kb_open(), EXIT_USAGE);
    ::testing::internal::GetCapturedStdout();
    // Later calls of kb_open in this process would otherwise still find the variable.
    unsetenv("TROLMER_KEYS");
    std::remove(script_path().c_str());
}

TEST(KeyboardDeathTest, SignalsEndTheProgramAsEscapeDoes) {
    for (int sig : {SIGINT, SIGTERM}) {
        // The handlers and the variable are set in the child only. Status 3 means that the script
        // did not open, 1 that a check failed. The request to quit must stand as soon as raise
        // returns, and the three keys still waiting must give way to Escape.
        EXPECT_EXIT(
            {
                write_script("<passes:0>abc");
                setenv("TROLMER_KEYS", script_path().c_str(), 1);
                if (kb_open() != 0) std::_Exit(3); // installs the handlers
                std::raise(sig);
                const bool ok =
                    kb_quit_requested() && kbhit() && getch() == KEY_ESC && getch() == KEY_ESC;
                std::remove(script_path().c_str());
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A signal that ends the run gives up a write that waits for a pipe's reader (a dump or a
// save file named as a pipe that nobody reads).
TEST(KeyboardDeathTest, ASignalGivesUpAWriteThatWaitsForAReader) {
    // Opening a pipe for writing waits until someone reads it. The signal comes before the open,
    // so no system call is interrupted by it: the wait has to notice the request already made and
    // give up with EINTR. Statuses 3 and 5 mark a failed setup, 1 a wrong result.
    EXPECT_EXIT(
        {
            write_script("<passes:0>abc");
            setenv("TROLMER_KEYS", script_path().c_str(), 1);
            if (kb_open() != 0) std::_Exit(3);
            const std::string fifo = (scripts / "dump.bmp").string();
            if (mkfifo(fifo.c_str(), 0600) != 0) std::_Exit(5);
            std::raise(SIGHUP);
            FileWriter w;
            const bool given_up = !fw_open(&w, fifo.c_str()) && errno == EINTR;
            unlink(fifo.c_str());
            std::remove(script_path().c_str());
            std::_Exit(given_up ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
