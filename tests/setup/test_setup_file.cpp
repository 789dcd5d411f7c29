// Setup-file lookups and rewrites, and rewrites that must fail without losing the file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/setup_file.h"
#include "setup/text_pieces.h"
#include "tests/as_user.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/test_names.h"

namespace fs = std::filesystem;

namespace {

// A text with NUL bytes in it.
template <size_t N> std::string bytes(const char (&s)[N]) {
    // The array length counts the closing NUL, hence N - 1. Passing the length keeps NULs inside
    // the text, where construction from a plain pointer would stop at the first. In a literal, an
    // octal digit straight after \0 would be read as part of the escape.
    return std::string(s, N - 1);
}

// Every test runs in a fresh directory that is also the current directory, where the
// work file is made.
class SetupFile : public ::testing::Test {
  protected:
    // Declared before dir, because members are initialised in this order and dir asks tmp for its
    // path.
    TempDir tmp{"trolmer_setup_file_", TempDir::ENTER};
    const fs::path dir = tmp.path();

    // The read-only flag and the file name are globals of the program, so every test sets them
    // itself and does not rely on the test before it.
    void SetUp() override {
        demo = 0;
        use("test.set");
    }

    void TearDown() override {
        demo = 0;
        SET_FNAME[0] = '\0';
    }

    // Fills the global name buffer directly; snprintf cuts a name that is too long and still ends
    // it with a NUL.
    void use(const std::string &name) {
        std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", name.c_str());
    }

    // Runs an update and returns what it printed (a failure is reported on the console
    // while no screen is open).
    std::string update(const char *key, const char *value) {
        // An empty result means that the update reported nothing. Tests compare it with "" to show
        // success, or with the exact failure line.
        testing::internal::CaptureStdout();
        update_set_string(key, value);
        return testing::internal::GetCapturedStdout();
    }

    // Whether a temporary file of a rewrite was left in the folder of the setup file.
    bool work_file_left() {
        // Looks in the test's own folder only. A test whose setup file lies elsewhere has to count
        // the files there itself.
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".trolmer-") != std::string::npos) return true;
        return false;
    }

    // The names in the test folder.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // The order of a directory listing is unspecified, so the names are sorted before they are
        // compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct LookupCase {
    std::string contents;
    std::string key;
    std::string expected;
};

class Lookup : public SetupFile, public ::testing::WithParamInterface<LookupCase> {};

// Each case as a lookup reads the file, and as start-up's lookups read the pieces it keeps
// of one reading.
TEST_P(Lookup, FindsTheValue) {
    write_file("test.set", GetParam().contents);
    EXPECT_EQ(std::string(get_set_string(GetParam().key.c_str())), GetParam().expected)
        << "contents: " << GetParam().contents;
    setup_file_hold();
    // The second round asks again when the first has already been through the held file, so an
    // answer must not depend on being the first.
    for (int twice = 0; twice < 2; twice++)
        EXPECT_EQ(std::string(get_set_string(GetParam().key.c_str())), GetParam().expected)
            << "held, contents: " << GetParam().contents;
    setup_file_release();
}

// A filler of n characters that begins no key used in the cases.
const std::string long_x(size_t n) {
    return std::string(n, 'x');
}

// A key matches the start of a line in either letter case, and the one character after it is
// dropped whatever it is: "center =5000" loses the space and gives "=5000", and "spanx=3" asked
// for span loses the x. With 77 x's in front, span starts a new piece and is found; with 76 its s
// still belongs to the first piece. "title=" takes 6 of the 77 places, which leaves 71 for the
// value. Only [DATA] in capitals ends the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    ::testing::Values(
        LookupCase{"CENTER=5000\n", "center", "5000"},
        LookupCase{"center =5000\n", "center", "=5000"}, LookupCase{"title = X\n", "title", "= X"},
        LookupCase{"span=1\nspan=2\n", "span", "1"}, LookupCase{"spanx=3\n", "span", "=3"},
        LookupCase{"*span=1\nspan=2\n", "span", "2"}, LookupCase{"[DATA]\nspan=1\n", "span", ""},
        LookupCase{"[data]\nspan=1\n", "span", "1"}, LookupCase{"span\n", "span", ""},
        LookupCase{"span", "span", ""}, LookupCase{"span=", "span", ""},
        LookupCase{"other=1\n", "span", ""}, LookupCase{"title=ab\r\nspan=2\r\n", "title", "ab"},
        LookupCase{"title=a\rb\n", "title", "a"},
        // Every piece of 77 characters is judged as a line of its own.
        LookupCase{long_x(77) + "span=5\n", "span", "5"},
        LookupCase{long_x(76) + "span=5\n", "span", ""},
        LookupCase{"title=" + long_x(80) + "\n", "title", long_x(71)},
        LookupCase{long_x(10000) + "\nspan=7\n", "span", "7"},
        LookupCase{bytes("a\0b=1\nspan=2\n"), "span", "2"},
        LookupCase{bytes("span=1\0 2\n"), "span", "1"}, LookupCase{"", "span", ""}),
    [](const auto &info) {
        return case_name(info.index, info.param.key + " in " + info.param.contents);
    });

// The pieces kept during a hold follow the file: a rewrite of ours and a change made
// meanwhile are seen, and a file too long is found so on every lookup that reads on.
TEST_F(SetupFile, HeldLookupsFollowTheFile) {
    write_file("test.set", "span=1\ncenter=2\n");
    setup_file_hold();
    EXPECT_STREQ(get_set_string("span"), "1");
    // The rewrite happens while the pieces are held, so a stale copy would still answer 1 on the
    // next line.
    EXPECT_EQ(update("span", "9"), "");
    EXPECT_STREQ(get_set_string("span"), "9");
    // Changes the file without going through the program's own rewrite. The center line is gone,
    // so its old value must not be answered either.
    write_file("test.set", "span=12345\n");
    EXPECT_STREQ(get_set_string("span"), "12345");
    EXPECT_STREQ(get_set_string("center"), "");
    write_file("test.set", "span=1\n" + std::string(MAX_SETUP_FILE_BYTES, 'x'));
    // Cleared by hand, so that a true value below can only come from the lookups that follow.
    setup_file_too_long = false;
    // The span line is the first one, so this lookup ends before it reaches the limit. The center
    // lookup finds no match, reads on and hits it.
    EXPECT_STREQ(get_set_string("span"), "1");
    EXPECT_FALSE(setup_file_too_long);
    EXPECT_STREQ(get_set_string("center"), "");
    EXPECT_TRUE(setup_file_too_long);
    setup_file_release();
    // The flag is global and would otherwise stay set for the next test.
    setup_file_too_long = false;
}

TEST_F(SetupFile, LookupOfAMissingFileOrADirectoryIsEmpty) {
    EXPECT_STREQ(get_set_string("span"), "");
    // A directory can have the right name and still hold no lines; the lookup treats it like an
    // absent file.
    fs::create_directory("test.set");
    EXPECT_STREQ(get_set_string("span"), "");
}

// The file before and after one update, compared byte for byte, line ends included.
struct UpdateCase {
    std::string name;
    std::string before;
    std::string key;
    std::string value;
    std::string after;
};

class Update : public SetupFile, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(Update, RewritesTheLines) {
    write_file("test.set", GetParam().before);
    EXPECT_EQ(update(GetParam().key.c_str(), GetParam().value.c_str()), "");
    EXPECT_EQ(read_file("test.set"), GetParam().after);
    EXPECT_FALSE(work_file_left());
}

// Lines are handled in pieces of 77 characters. "span=" and 85 ones are 90 characters: the first
// 77 become "span=9" with a line end of its own, and the remaining 13 ones become a line. Exactly
// 77 characters leave only the line feed for the next piece, hence the empty line. The last line
// without an end takes the CR LF of the line before it. A value is cut at its first line feed, so
// it cannot add a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Update,
    ::testing::Values(
        UpdateCase{"KeyAsPassed", "CENTER=5000\n", "center", "1", "center=1\n"},
        UpdateCase{"OwnLineEndsKept", "a=1\r\ncenter=2\r\nb=3\n", "center", "9",
                   "a=1\r\ncenter=9\r\nb=3\n"},
        UpdateCase{"EveryMatch", "span=1\nx=0\nspan=2\n", "span", "5", "span=5\nx=0\nspan=5\n"},
        UpdateCase{"AfterData", "[DATA]\nspan=1\n", "span", "9", "[DATA]\nspan=9\n"},
        UpdateCase{"CommentKept", "*span=1\n", "span", "9", "*span=1\n"},
        UpdateCase{"AbsentKeyNotAdded", "a=1\nb=2\n", "span", "9", "a=1\nb=2\n"},
        UpdateCase{"LongLineInTwoPieces", "span=" + std::string(85, '1') + "\n", "span", "9",
                   "span=9\n" + std::string(13, '1') + "\n"},
        UpdateCase{"LongCrLfLineInTwoPieces", "span=" + std::string(85, '1') + "\r\n", "span", "9",
                   "span=9\r\n" + std::string(13, '1') + "\r\n"},
        // 76 characters and a CR LF fill one piece: the CR LF counts as one character.
        UpdateCase{"CrLfCountsAsOne", "span=" + std::string(71, '1') + "\r\nb=2\r\n", "span", "9",
                   "span=9\r\nb=2\r\n"},
        UpdateCase{"SeventySevenCharacters", "span=" + std::string(72, '1') + "\n", "span", "9",
                   "span=9\n\n"},
        UpdateCase{"LastLineWithoutEnd", "a=1\r\nspan=2", "span", "9", "a=1\r\nspan=9\r\n"},
        UpdateCase{"NulBytesKept", bytes("a\0b=1\nspan=2\n"), "span", "9",
                   bytes("a\0b=1\nspan=9\n")},
        UpdateCase{"ValueEndsAtLineEnd", "span=2\n", "span", "9\nlpt_base=1", "span=9\n"},
        UpdateCase{"VeryLongLinesKept", long_x(10000) + "\nspan=2\n", "span", "9",
                   long_x(10000) + "\nspan=9\n"}),
    [](const auto &info) { return info.param.name; });

// A setup file on a pipe gives its contents once: every lookup reads the copy the first
// one took, and nothing is written back to it.
TEST_F(SetupFile, APipeIsReadOnceForEveryLookup) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = "* span=1\nspan=2\r\ncenter=5000\n[DATA]\ntitle=after\n";
    // The text is short enough for the pipe's buffer, so writing it before anyone reads does not
    // block.
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // A reader meets the end of the file only when no write end is open; otherwise the first
    // lookup would wait for ever.
    close(ends[1]);
    // Gives the open pipe a path name, so it can be used like any other setup file name.
    const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    use(name);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(setup_file_opens(name.c_str()));
    // center comes after span in the text. Asking for it first shows that the later lookups read a
    // copy, since the pipe itself cannot be rewound.
    EXPECT_STREQ(get_set_string("center"), "5000");
    EXPECT_STREQ(get_set_string("span"), "2");
    EXPECT_STREQ(get_set_string("title"), "");
    // Nothing is written and the copy is not changed either, so the next lookup still gives 2.
    update_set_string("span", "9");
    EXPECT_STREQ(get_set_string("span"), "2");
    // Exact equality means that the notice appears once, however many lookups and updates follow.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Setup file '" + name +
                  "' is not a regular file: it is read once and nothing is written back to it.\n");
    EXPECT_EQ(entries(), std::vector<std::string>{});
    // The path leads through this descriptor, so it stays open until the last lookup is done.
    close(ends[0]);
}

// A device that never ends is read only as far as a setup file may be long, and refused.
TEST_F(SetupFile, ADeviceThatNeverEndsIsTooLong) {
    use("/dev/zero");
    setup_file_too_long = false;
    testing::internal::CaptureStdout();
    EXPECT_STREQ(get_set_string("span"), "");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(setup_file_too_long);
}

// Several keys in one rewrite give what rewrites of one key after the other give.
TEST_F(SetupFile, ManyKeysAtOnceAsOneAfterTheOther) {
    // There is no expected text here: the result of single updates serves as the reference. In the
    // second case "spanx=3" becomes "spanx=9" and then "span=1", because span also begins the
    // rewritten line. In the third the order is reversed, and the line is "span=1" when spanx is
    // looked for.
    struct Case {
        std::string before;
        std::vector<SetValue> values;
    } cases[] = {
        {"center=1\r\nspan=2\n*center=3\ndecades=0\nrefline=-10\n[DATA]\nspan=4\n",
         {{"center", "5"}, {"span", "6"}, {"decades", "1"}, {"refline", "-20"}, {"absent", "7"}}},
        // A later key that the line rewritten for an earlier one begins with.
        {"spanx=3\nspan=4\n", {{"spanx", "9"}, {"span", "1"}}},
        {"spanx=3\nspan=4\n", {{"span", "1"}, {"spanx", "9"}}},
        {"span=4\n", {{"span", "1"}, {"span=1", "2"}, {"SPAN=", "3"}}},
        // The rest of a long line is a line of its own for the later keys.
        {"span=" + std::string(85, '1') + "\nb=2", {{"span", "9"}, {"111", "7"}, {"b", "\n"}}},
        {"", {{"span", "1"}}},
    };
    for (const Case &c : cases) {
        write_file("test.set", c.before);
        for (const SetValue &v : c.values)
            EXPECT_EQ(update(v.key, v.value), "");
        const std::string one_by_one = read_file("test.set");
        // Both ways have to start from the same contents, so the file is put back before the
        // combined rewrite.
        write_file("test.set", c.before);
        testing::internal::CaptureStdout();
        update_set_strings(c.values.data(), c.values.size());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(read_file("test.set"), one_by_one) << c.before;
        EXPECT_FALSE(work_file_left());
    }
}

// Runs that end together on one setup file: every rewrite succeeds, and the file holds
// one run's values, all of them.
TEST_F(SetupFile, RunsEndingTogetherAllRewriteTheFile) {
    constexpr int RUNS = 8;
    constexpr int REWRITES = 40;
    const std::string before = "* comment\ncenter=0\nspan=0\ndecades=0\nrefline=0\n";
    // The whole file as one run would leave it, so that a mixture of two runs matches none of
    // them.
    const auto values_of = [&](int run) {
        const std::string v = std::to_string(run);
        return "* comment\ncenter=" + v + "\nspan=" + v + "\ndecades=" + v + "\nrefline=" + v +
               "\n";
    };
    write_file("test.set", before);
    // A child inherits whatever stdout still holds unwritten, and the same text could then come
    // out more than once.
    std::fflush(stdout);
    std::vector<pid_t> runs;
    for (int run = 1; run <= RUNS; run++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Lives as long as the values array, which only points into it.
            const std::string v = std::to_string(run);
            const SetValue values[] = {{"center", v.c_str()},
                                       {"span", v.c_str()},
                                       {"decades", v.c_str()},
                                       {"refline", v.c_str()}};
            testing::internal::CaptureStdout();
            for (int i = 0; i < REWRITES; i++)
                update_set_strings(values, 4);
            // The exit status is the only thing passed to the parent: 1 if any of the rewrites
            // printed a failure. _exit keeps the child from running on into the rest of the test
            // program.
            _exit(testing::internal::GetCapturedStdout().empty() ? 0 : 1);
        }
        runs.push_back(child);
    }
    for (const pid_t child : runs) {
        int status = 0;
        // Every child has to be waited for before the file is read, or a rewrite could still be
        // under way.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a rewrite was reported";
    }
    const std::string after = read_file("test.set");
    bool one_runs = false;
    // Which run ends last is open, so any run's values will do, provided all four lines agree.
    for (int run = 1; run <= RUNS; run++)
        one_runs = one_runs || after == values_of(run);
    EXPECT_TRUE(one_runs) << after;
    EXPECT_EQ(entries(), std::vector<std::string>{"test.set"});
}

TEST_F(SetupFile, ReadOnlyModeTouchesNoFile) {
    write_file("test.set", "span=1\n");
    // Set after the file was written, so the only thing held back is the update. It succeeds
    // without a report.
    demo = 1;
    EXPECT_EQ(update("span", "9"), "");
    EXPECT_EQ(read_file("test.set"), "span=1\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"test.set"});
}

TEST_F(SetupFile, LinksAtTheOldWorkFileNameAreNeverFollowed) {
    write_file("test.set", "span=1\n");
    write_file("victim", "keep me\n");
    // A rewrite that opened this fixed name for writing would follow the link and overwrite
    // victim.
    fs::create_symlink("victim", "trolmer.wrk");
    EXPECT_EQ(update("span", "9"), "");
    EXPECT_EQ(read_file("victim"), "keep me\n");
    EXPECT_TRUE(fs::is_symlink("trolmer.wrk"));
    // Had the link been renamed over the setup file, test.set would now be a link to victim.
    EXPECT_FALSE(fs::is_symlink("test.set"));
    EXPECT_EQ(read_file("test.set"), "span=9\n");
}

TEST_F(SetupFile, MissingOrDirectorySetupFileIsReported) {
    EXPECT_EQ(update("span", "9"),
              std::string(UPDATE_FAILED) + " test.set: No such file or directory\n");
    EXPECT_FALSE(fs::exists("test.set"));
    fs::create_directory("test.set");
    // The content shows that the failed update neither emptied nor replaced the directory.
    write_file("test.set/inner", "x");
    EXPECT_EQ(update("span", "9"), std::string(UPDATE_FAILED) + " test.set: Is a directory\n");
    EXPECT_EQ(read_file("test.set/inner"), "x");
    EXPECT_FALSE(work_file_left());
}

TEST_F(SetupFile, UnwritableCurrentDirectoryDoesNotMatter) {
    fs::create_directory("gone");
    write_file("test.set", "span=1\n");
    // An absolute name, because a relative one could not be resolved from the removed directory.
    use((dir / "test.set").string());
    // Nobody, root included, can create a file in a directory that has been removed.
    fs::current_path("gone");
    fs::remove(dir / "gone");
    EXPECT_EQ(update("span", "9"), "");
    // The checks below use relative names again, so the way back comes first.
    fs::current_path(dir);
    EXPECT_EQ(read_file("test.set"), "span=9\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"test.set"});
}

TEST_F(SetupFile, FullDiskLeavesTheFileAndRemovesTheWorkFile) {
    std::string before;
    // At 12 bytes or more a line this is over 24000 bytes, far beyond the 1000 that the child may
    // write.
    for (int i = 0; i < 2000; i++)
        before += "line" + std::to_string(i) + "=value\n";
    before += "span=1\n";
    write_file("test.set", before);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child because it would otherwise hold for the rest of the test
    // program. With the signal ignored, a write beyond the limit returns an error instead of
    // ending the process.
    if (child == 0) {
        // A file size limit fails the writes as a full disk would, for root too.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        update_set_string("span", "9");
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Only a normal end counts. A child ended by a signal would leave the old file too, without
    // having gone through the failure handling.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(read_file("test.set"), before);
    EXPECT_FALSE(work_file_left());
}

// The link has to survive and the file behind it has to change. A rename onto the link's own name
// would leave a regular file here and the shared one untouched.
TEST_F(SetupFile, SymlinkedSetupFileIsReplacedAtItsTarget) {
    fs::create_directory("shared");
    write_file("shared/real.set", "a=1\nspan=1\n");
    fs::create_symlink("shared/real.set", "test.set");
    EXPECT_EQ(update("span", "9"), "");
    EXPECT_TRUE(fs::is_symlink("test.set"));
    EXPECT_EQ(read_file("shared/real.set"), "a=1\nspan=9\n");
    EXPECT_FALSE(work_file_left());
}

TEST_F(SetupFile, PermissionsAreKept) {
    write_file("test.set", "span=1\n");
    // A mode that differs from the usual default, so a newly made file with default permissions
    // would show.
    ASSERT_EQ(chmod("test.set", 0640), 0);
    EXPECT_EQ(update("span", "9"), "");
    struct stat st;
    ASSERT_EQ(stat("test.set", &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits with the set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Runs an update as an ordinary user; 0 when it printed expected.
int update_as_user(const char *key, const char *value, const std::string &expected) {
    // Permission bits do not stop root, so tests that depend on them run the update under another
    // user. The comparison is made inside the call and only its outcome comes back, as 0 or 1.
    return as_user([&] {
        testing::internal::CaptureStdout();
        update_set_string(key, value);
        return testing::internal::GetCapturedStdout() == expected ? 0 : 1;
    });
}

TEST_F(SetupFile, ReadOnlySetupFileIsNotRewritten) {
    write_file("test.set", "span=1\n");
    ASSERT_EQ(chmod("test.set", 0444), 0);
    // The user owns the folder as well and could replace the file by a rename. That leaves the
    // file's own read-only mode as the reason for the refusal.
    ASSERT_TRUE(give_to_user(dir.string()) && give_to_user("test.set"));
    EXPECT_EQ(
        update_as_user("span", "9", std::string(UPDATE_FAILED) + " test.set: Permission denied\n"),
        0);
    EXPECT_EQ(read_file("test.set"), "span=1\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"test.set"});
}

TEST_F(SetupFile, SetupFileInAReadOnlyFolderIsRewrittenInPlace) {
    // Longer than any buffer: the whole old file must be read before it is emptied.
    std::string before = "a=1\r\nspan=1\r\n";
    // These lines follow the changed one, so any part of the old file that was lost in the rewrite
    // would show at the end.
    for (int i = 0; i < 5000; i++)
        before += "line" + std::to_string(i) + "=value\n";
    write_file("test.set", before);
    ASSERT_EQ(chmod("test.set", 0640), 0);
    ASSERT_TRUE(give_to_user(dir.string()) && give_to_user("test.set"));
    // In a folder without write permission no work file can be made and nothing renamed, which
    // leaves writing into the existing file as the only way.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_EQ(update_as_user("span", "9", ""), 0);
    // Given back before the checks, since the temporary directory also has to be removed later.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The same edit on the expected text. The CR LF after the value is not touched and so must
    // still be in the file.
    before.replace(before.find("span=1"), 6, "span=9");
    EXPECT_EQ(read_file("test.set"), before);
    struct stat st;
    ASSERT_EQ(stat("test.set", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"test.set"});
}

TEST_F(SetupFile, FailedRewriteInPlacePutsTheOldContentsBack) {
    std::string before = "span=1\n";
    for (int i = 0; i < 200; i++)
        before += "line" + std::to_string(i) + "=value\n";
    write_file("test.set", before);
    ASSERT_TRUE(give_to_user(dir.string()) && give_to_user("test.set"));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    // The new value is some 2000 characters long, while the limit below leaves only 100 bytes
    // above the old size.
    const std::string value(2000, 9);
    // The codes tell the failures apart: 1 if the limit could not be set, 2 if the report was not
    // the expected one.
    EXPECT_EQ(as_user([&] {
                  // Room for the old contents, not for the new ones.
                  std::signal(SIGXFSZ, SIG_IGN);
                  // The old file is 2697 bytes, so the limit is 2797. Writing the new contents
                  // fails on the way, but putting the old ones back still fits.
                  const rlim_t room = before.size() + 100;
                  struct rlimit limit = {room, room};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
                  testing::internal::CaptureStdout();
                  update_set_string("span", value.c_str());
                  const bool reported = testing::internal::GetCapturedStdout() ==
                                        std::string(UPDATE_FAILED) + " test.set: File too large\n";
                  return reported ? 0 : 2;
              }),
              0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The file had already been opened for rewriting in place when the write failed, so equal
    // contents mean that they were restored.
    EXPECT_EQ(read_file("test.set"), before);
}

// A rename cannot cross filesystems, so a work file made in the current directory could not take
// the place of this setup file.
TEST_F(SetupFile, SetupFileOnAnotherFilesystem) {
    const fs::path shm = "/dev/shm";
    struct stat a, b;
    // Equal device numbers mean that both folders are on one filesystem, where the test would show
    // nothing.
    if (stat(shm.c_str(), &a) != 0 || stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second filesystem at " << shm;
    // The test stays in its first folder, so the setup file and the current directory are on
    // different filesystems.
    const TempDir other_dir("trolmer_setup_", TempDir::STAY, shm);
    const fs::path other = other_dir.path();
    write_file(other / "x.set", "span=1\r\nb=2\n");
    // An unusual mode, which a file created with default permissions would not have by chance.
    ASSERT_EQ(chmod((other / "x.set").c_str(), 0604), 0);
    use((other / "x.set").string());
    EXPECT_EQ(update("span", "9"), "");
    EXPECT_EQ(read_file(other / "x.set"), "span=9\r\nb=2\n");
    struct stat st;
    ASSERT_EQ(stat((other / "x.set").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // Counts everything in the setup file's folder, because work_file_left looks only in the
    // test's first folder.
    int files = 0;
    for (const auto &entry : fs::directory_iterator(other)) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, 1) << "a temporary file was left";
    EXPECT_FALSE(work_file_left());
}

TEST_F(SetupFile, FileOpensAndJoinPath) {
    write_file("f", "x");
    fs::create_directory("d");
    EXPECT_TRUE(file_opens("f"));
    // On Linux a directory can be opened for reading, so a successful open alone would not be
    // enough for a yes.
    EXPECT_FALSE(file_opens("d"));
    EXPECT_FALSE(file_opens("missing"));

    // "ab/cdef" and its closing NUL fill the 8 bytes exactly. "ab/cdefg" would need 9, so it is
    // refused.
    char buf[8];
    EXPECT_TRUE(join_path(buf, sizeof buf, "ab/", "cdef"));
    EXPECT_STREQ(buf, "ab/cdef");
    EXPECT_FALSE(join_path(buf, sizeof buf, "ab/", "cdefg"));
    // A refused join leaves an empty text, not a shortened path that could name some other file.
    EXPECT_STREQ(buf, "");
}

} // namespace
