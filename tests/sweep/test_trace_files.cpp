/*
 * Checks the two ways traces reach the disk: write_trace() and read_trace() for one slot as text,
 * a row number per line, and store_traces() and read_traces() for the binary save file with the
 * flags and rows of the slots. The tests fill the global trace_mem and trace_mem_on, write, blank
 * or overwrite the memory, read back and compare. Others feed hand-made files or make writing
 * fail, and check the console message and that the old file survives. Each test works in a
 * temporary directory, and the save file tests first put their path into savetrace_fname.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "display/keyboard.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"
#include "sweep/trace_levels.h"
#include "tests/as_user.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace {

// 8 flags of 2 bytes, then 8 slots of 401 rows of 2 bytes: 16 + 6416.
constexpr int SAVE_BYTES = 6432;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class TraceFiles : public ::testing::Test {
  protected:
    TempDir tmp{"trace_files"};
    // Initialised from tmp, so it must stay declared after it.
    const std::string dir = tmp.path();

    void SetUp() override {
        const std::string keys = dir + "/keys";
        spit(keys, "");
        ASSERT_EQ(kb_open_script(keys.c_str()), 0); // no message waits
        for (int s = 0; s < TRACE_SLOTS; s++) {
            blank_trace_mem(s);
            trace_mem_on[s] = 0;
            trace_store_request[s] = 0;
        }
    }

    std::string path(const char *name) const { return dir + "/" + name; }

    // Names in the directory besides the key script.
    std::vector<std::string> entries() const {
        // The directory gives names in no fixed order, so the tests compare their number, not
        // their sequence.
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != "keys") names.push_back(n);
        }
        closedir(d);
        return names;
    }

    // Every seventh point is a gap (-1); the others lie between 50 and 370. With seed 13, point 25
    // gives 50 + 325 % 321 = 54.
    static void fill_slot(int s, int seed) {
        for (int p = 0; p < SWEEP_POINTS; p++)
            trace_mem[s][p] = static_cast<int16_t>(p % 7 == 0 ? -1 : 50 + (p * seed) % 321);
    }
};

// A file of n data lines 0, 1, 2, ...
std::string counting_lines(int first, int n) {
    std::string text;
    for (int i = first; i < first + n; i++)
        text += std::to_string(i) + "\n";
    return text;
}

TEST_F(TraceFiles, WrittenFileReadsBackIntoAnotherSlot) {
    fill_slot(2, 13);
    const std::string f = path("ref.trc");
    write_trace(2, f.c_str());
    const std::string text = slurp(f);
    std::string expected;
    for (int p = 0; p < SWEEP_POINTS; p++)
        expected += std::to_string(trace_mem[2][p]) + "\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(entries().size(), 1u); // no temporary file left behind

    trace_mem_on[5] = 1;
    EXPECT_EQ(read_trace(5, f.c_str()), 0);
    EXPECT_EQ(std::memcmp(trace_mem[5], trace_mem[2], sizeof trace_mem[2]), 0);
    EXPECT_EQ(trace_mem_on[5], 1); // the flag is the caller's business
}

struct ReadCase {
    const char *what;
    std::string text;
    int result;
    std::vector<int> first; // expected values at points 0, 1, ...
};

TEST_F(TraceFiles, ReadsDataLinesPiecesAndComments) {
    // Three points from a case's own lines and these 398 make the 401 a slot needs, so 100 lands
    // at point 3 and 497 at point 400. In the split case the first line gives two points, 1 and
    // 234, so two lines already fill three points and the closing 9 is surplus. After a line of
    // exactly nine characters the line end is left over as an empty line, which fails; in the CR
    // LF case the ninth character is the CR and the read succeeds.
    const std::string rest = counting_lines(100, 398);
    const ReadCase cases[] = {
        {"comments anywhere", "*head\n1\n* between\n*\n2\n3\n" + rest, 0, {1, 2, 3, 100}},
        {"a long comment is skipped whole",
         "* this comment is longer than a piece\n1\n2\n3\n" + rest,
         0,
         {1, 2, 3, 100}},
        {"CR LF line ends", "1\r\n2\r\n-0000003\r\n" + rest, 0, {1, 2, -3, 100}},
        {"number then letters, blank and sign", "123abc\n -1\n+7\n" + rest, 0, {123, -1, 7, 100}},
        {"a long line is split after 9 characters",
         "000000001234\n2\n" + rest + "9\n",
         0,
         {1, 234, 2, 100}},
        {"a 9-character line leaves an empty rest", "-00000001\n2\n3\n" + rest, -1, {-1}},
        {"a line starting with a letter", "1\nx2\n3\n" + rest, -1, {1}},
        {"an empty line", "1\n\n3\n" + rest, -1, {1}},
        {"ends before the last line", "1\n2\n3\n" + counting_lines(100, 397), -1, {1, 2, 3, 100}},
        {"an empty file", "", -1, {}},
        {"lines after the last are ignored", "1\n2\n3\n" + rest + "junk\n", 0, {1, 2, 3}},
        {"a value beyond 16 bits is held at the limit",
         "999999\n-99999\n3\n" + rest,
         0,
         {32767, -32768, 3}},
    };
    const std::string f = path("in.trc");
    for (const ReadCase &c : cases) {
        // Refilled for each case so that values from the case before cannot satisfy the checks.
        for (int p = 0; p < SWEEP_POINTS; p++)
            trace_mem[1][p] = 222;
        spit(f, c.text);
        EXPECT_EQ(read_trace(1, f.c_str()), c.result) << c.what;
        for (size_t p = 0; p < c.first.size(); p++)
            EXPECT_EQ(trace_mem[1][p], c.first[p]) << c.what << ", point " << p;
        // Only a read that succeeds has reached the last point.
        if (c.result == 0) {
            EXPECT_EQ(trace_mem[1][400], 100 + 397) << c.what;
        }
    }
}

// Rows go into the slot as they are read: after 400 good lines points 0 to 399 are replaced
// although the result is -1, and point 400 keeps its 222. A missing file changes nothing, so point
// 0 still holds the 0 of the read before.
TEST_F(TraceFiles, FailedReadKeepsTheRestOfTheSlot) {
    for (int p = 0; p < SWEEP_POINTS; p++)
        trace_mem[3][p] = 222;
    const std::string f = path("short.trc");
    spit(f, counting_lines(0, 400)); // one line short
    EXPECT_EQ(read_trace(3, f.c_str()), -1);
    EXPECT_EQ(trace_mem[3][399], 399);
    EXPECT_EQ(trace_mem[3][400], 222);

    EXPECT_EQ(read_trace(3, path("missing.trc").c_str()), -1);
    EXPECT_EQ(trace_mem[3][0], 0);
}

// A comment that never ends (or a file larger than any trace file) is refused, not read
// for ever; the slot keeps its values.
TEST_F(TraceFiles, ACommentThatNeverEndsIsRefused) {
    for (int p = 0; p < SWEEP_POINTS; p++)
        trace_mem[2][p] = 222;
    const std::string f = path("endless.trc");
    // The data line lies behind the limit; if it were reached, point 0 would become 1.
    spit(f, "*" + std::string(static_cast<size_t>(MAX_TRACE_FILE_BYTES) + 10, 'x') + "\n1\n");
    EXPECT_EQ(read_trace(2, f.c_str()), -1);
    EXPECT_EQ(trace_mem[2][0], 222);
}

TEST_F(TraceFiles, FileThatCannotBeCreatedIsReportedAndNothingWritten) {
    fill_slot(0, 3);
    const std::string f = path("no/such/dir.trc");
    testing::internal::CaptureStdout();
    write_trace(0, f.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot write \"" + f + "\"!"), std::string::npos) << out;
    EXPECT_TRUE(entries().empty());

    // The folder is writable, so a new file could be renamed over this one despite its mode. The
    // write must be refused all the same.
    const std::string ro = path("readonly.trc");
    spit(ro, "old\n");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    if (access(ro.c_str(), W_OK) != 0) { // not when the tests run as root
        testing::internal::CaptureStdout();
        write_trace(0, ro.c_str());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot write"), std::string::npos);
        EXPECT_EQ(slurp(ro), "old\n");
    }
}

// A file size limit makes the write fail part way, as a full disk would.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write return an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        // Only the soft limit is lowered, so the destructor can raise it again without privileges.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    rlimit old_;
};

TEST_F(TraceFiles, WriteFailingPartWayKeepsThePreviousFile) {
    const std::string f = path("keep.trc");
    spit(f, "previous\n");
    fill_slot(4, 7);
    {
        // 401 lines of at least 3 bytes are over 1200, well past 200. The limit counts for the
        // whole process, so it ends with the block.
        FileSizeLimit limit(200);
        testing::internal::CaptureStdout();
        write_trace(4, f.c_str());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot write"), std::string::npos);
    }
    EXPECT_EQ(slurp(f), "previous\n");
    EXPECT_EQ(entries().size(), 1u);

    const std::string save = path("traces.sav");
    std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname, "%s",
                  save.c_str());
    spit(save, "old save");
    testing::internal::CaptureStdout();
    {
        FileSizeLimit limit(1000);
        store_traces();
    }
    // The traces of the run are lost, so the user is told.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot write \"" + save + "\"! File too large\n");
    EXPECT_EQ(slurp(save), "old save");
    // keep.trc and traces.sav, with no partial file beside them.
    EXPECT_EQ(entries().size(), 2u);
}

// No temporary file can be created in a folder of mode 0555, so the save file itself has to be
// written in place. Permission bits do not hold root back, hence the folder and file are given to
// a user and the store runs as that user.
TEST_F(TraceFiles, SaveFileInAReadOnlyFolderIsWritten) {
    const std::string save = path("traces.sav");
    std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname, "%s",
                  save.c_str());
    spit(save, "old save");
    ASSERT_TRUE(give_to_user(dir) && give_to_user(save));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    fill_slot(5, 3);
    trace_mem_on[5] = 1;
    EXPECT_EQ(as_user([] {
                  testing::internal::CaptureStdout();
                  store_traces();
                  return testing::internal::GetCapturedStdout().empty() ? 0 : 1;
              }),
              0);
    // Files in the folder can be deleted again only once it is writable.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(slurp(save).size(), static_cast<size_t>(SAVE_BYTES));
    const auto before = std::vector<int16_t>(trace_mem[5], trace_mem[5] + SWEEP_POINTS);
    blank_trace_mem(5);
    read_traces();
    EXPECT_EQ(trace_mem_on[5], 1);
    EXPECT_EQ(std::vector<int16_t>(trace_mem[5], trace_mem[5] + SWEEP_POINTS), before);
}

// A save file that is no file (a device) has no companion levels file beside it: as root
// none is made in /dev, as a user no failure to make one is reported.
TEST_F(TraceFiles, SaveFileThatIsADeviceGetsNoCompanion) {
    std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname,
                  "/dev/null");
    fill_slot(0, 5);
    trace_mem_on[0] = 1;
    // With valid levels in a slot a companion would be due, so its absence comes from the device.
    slot_levels[0].valid = true;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        slot_levels[0].f[p] = 1000 + p;
        slot_levels[0].level[p] = -10;
    }
    const auto quiet_store = [] {
        // Reports silence as 0, a plain number that as_user() can hand back too.
        testing::internal::CaptureStdout();
        store_traces();
        return testing::internal::GetCapturedStdout().empty() ? 0 : 1;
    };
    EXPECT_EQ(quiet_store(), 0);
    struct stat st;
    const bool made = stat("/dev/null.lvl", &st) == 0;
    // Removed before the check, so that a failing run leaves nothing in /dev.
    if (made) unlink("/dev/null.lvl");
    EXPECT_FALSE(made);
    EXPECT_EQ(as_user(quiet_store), 0);
    slot_levels[0].valid = false;
}

// The flag of slot s is at byte 2 * s, and point p of slot s at 16 + 2 * (401 * s + p), low byte
// first. Slot 1 starts at 16 + 802, and point 400 of slot 7 fills the last two bytes. 370 is
// 0x0172, stored as 72 01.
TEST_F(TraceFiles, SaveFileLayoutIsLittleEndianByteForByte) {
    const std::string save = path("traces.sav");
    std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname, "%s",
                  save.c_str());
    trace_mem_on[0] = 1;
    trace_mem_on[6] = 5; // any non-zero flag is saved as 1
    trace_mem[0][0] = 370;
    trace_mem[1][0] = 50;
    trace_mem[7][400] = 0x1234;
    // A store still waiting for its pass must not make the slot shown: its flag reads back as 0
    // below.
    trace_store_request[2] = 1;
    store_traces();
    const std::string b = slurp(save);
    ASSERT_EQ(b.size(), static_cast<size_t>(SAVE_BYTES));
    // Plain char may be signed, and 0xFF would then compare as -1.
    auto byte = [&](size_t at) { return static_cast<unsigned char>(b[at]); };
    EXPECT_EQ(byte(0), 1);
    EXPECT_EQ(byte(1), 0);
    EXPECT_EQ(byte(2), 0);
    EXPECT_EQ(byte(12), 1);
    EXPECT_EQ(byte(13), 0);
    EXPECT_EQ(byte(16), 0x72); // slot 0, point 0: 370
    EXPECT_EQ(byte(17), 0x01);
    EXPECT_EQ(byte(18), 0xFF); // slot 0, point 1: -1
    EXPECT_EQ(byte(19), 0xFF);
    EXPECT_EQ(byte(16 + 802), 50); // slot 1, point 0
    EXPECT_EQ(byte(SAVE_BYTES - 2), 0x34);
    EXPECT_EQ(byte(SAVE_BYTES - 1), 0x12);

    const auto before = std::vector<int16_t>(&trace_mem[0][0], &trace_mem[0][0] + 8 * 401);
    for (int s = 0; s < TRACE_SLOTS; s++)
        blank_trace_mem(s);
    // Set so that the read has to clear it, not just leave it alone.
    trace_mem_on[3] = 1;
    read_traces();
    EXPECT_EQ(std::vector<int16_t>(&trace_mem[0][0], &trace_mem[0][0] + 8 * 401), before);
    const int16_t flags[TRACE_SLOTS] = {1, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(trace_mem_on, flags, sizeof flags), 0);
}

TEST_F(TraceFiles, ShortLongAndGarbageSaveFiles) {
    const std::string save = path("traces.sav");
    std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname, "%s",
                  save.c_str());

    // Short: two flags (the second 0x4142, garbage, reads as shown) and three rows.
    spit(save, std::string("\x00\x00\x42\x41", 4) + std::string(12, '\0') +
                   std::string("\x05\x01\xFE\xFF\x80", 5));
    trace_mem_on[0] = 1;
    read_traces();
    EXPECT_EQ(trace_mem_on[0], 0);
    EXPECT_EQ(trace_mem_on[1], 1);
    EXPECT_EQ(trace_mem[0][0], 261);
    EXPECT_EQ(trace_mem[0][1], -2);
    EXPECT_EQ(trace_mem[0][2], NO_ROW); // a lone byte fills nothing
    EXPECT_EQ(trace_mem[1][0], NO_ROW);

    // Long: anything beyond the slots is ignored.
    std::string image(SAVE_BYTES, '\x01');
    spit(save, image + std::string(100, '\x7F'));
    read_traces();
    EXPECT_EQ(trace_mem[7][400], 0x0101);
    EXPECT_EQ(trace_mem_on[7], 1);

    // Missing: every slot hidden, rows as they were.
    spit(save, "");
    ASSERT_EQ(unlink(save.c_str()), 0);
    read_traces();
    // The long file had set the flags, so the zeros come from the failed read.
    for (int s = 0; s < TRACE_SLOTS; s++)
        EXPECT_EQ(trace_mem_on[s], 0);
    EXPECT_EQ(trace_mem[7][400], 0x0101);
}

} // namespace
