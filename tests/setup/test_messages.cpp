// The report of a file that could not be written: its name and the system's reason after
// the text, on the console in one line and on the message line in rows that fit it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "setup/messages.h"
#include "tests/test_names.h"

namespace {

// The message line's rows hold this many characters (the screen's own message box).
constexpr int ROW_CHARS = 49;

// Filled by take() in place of a screen. It is cleared just before the screen report, so its size
// is the number of calls that one report made.
std::vector<std::string> received;

// Copies the text, so the comparison does not depend on how long the reporter keeps its buffer.
// The second argument is not needed here.
void take(const char *text, int) {
    received.emplace_back(text);
}

// One failure with both of its renderings. The reason is passed as an errno value, so no write has
// to fail. The console text has no line end, because the test adds it where the printed form is
// compared.
struct FailureCase {
    const char *text;
    const char *file;
    int err;
    const char *console;
    const char *screen;
};

class WriteFailure : public ::testing::TestWithParam<FailureCase> {
  protected:
    // The message line is global to the process, so it is taken away again lest a later test
    // report into take().
    void TearDown() override { set_message_line(nullptr, 0); }
};

TEST_P(WriteFailure, NamesTheFileAndTheReason) {
    const FailureCase &c = GetParam();
    char line[WRITE_FAILURE_BUF];
    write_failure_line(line, sizeof line, c.text, c.file, c.err);
    EXPECT_EQ(std::string(line), c.console);

    // With no message line set the report goes to stdout, which is what the capture relies on.
    set_message_line(nullptr, 0);
    ::testing::internal::CaptureStdout();
    report_write_failure(c.text, c.file, c.err);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.console) + "\n");

    received.clear();
    set_message_line(take, ROW_CHARS);
    report_write_failure(c.text, c.file, c.err);
    // Rows arrive as one text with line feeds in it, not as one call per row. The assertion also
    // guards the reads of received[0] below.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], c.screen);
    size_t start = 0;
    // Measures each row that ends in a line feed, without counting the line feed. The last row has
    // none and is checked after the loop.
    for (size_t end; (end = received[0].find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, static_cast<size_t>(ROW_CHARS));
    EXPECT_LE(received[0].size() - start, static_cast<size_t>(ROW_CHARS));
}

// Shortened names fill their row: three dots and the last 30 characters of the long /lab name,
// with 16 characters of text around them, make 49.
INSTANTIATE_TEST_SUITE_P(
    Lines, WriteFailure,
    ::testing::Values(
        FailureCase{"Cannot update setup file!", "trolmer.set", EACCES,
                    "Cannot update setup file! trolmer.set: Permission denied",
                    "Cannot update setup file!\ntrolmer.set: Permission denied"},
        FailureCase{CANNOT_WRITE, "t1.trc", EACCES, "Cannot write \"t1.trc\"! Permission denied",
                    "Cannot write \"t1.trc\"! Permission denied"},
        // Exactly one row.
        FailureCase{CANNOT_WRITE, "/dev/full", ENOSPC,
                    "Cannot write \"/dev/full\"! No space left on device",
                    "Cannot write \"/dev/full\"! No space left on device"},
        FailureCase{CANNOT_WRITE, "/home/lab/filter_10m7/trace_one.trc", ENOSPC,
                    "Cannot write \"/home/lab/filter_10m7/trace_one.trc\"! No space left on device",
                    "Cannot write \"trace_one.trc\"!\nNo space left on device"},
        FailureCase{CANNOT_WRITE, "/lab/response_of_the_ten_point_seven_mhz_filter.trc", EROFS,
                    "Cannot write \"/lab/response_of_the_ten_point_seven_mhz_filter.trc\"! "
                    "Read-only file system",
                    "Cannot write \"...ten_point_seven_mhz_filter.trc\"!\nRead-only file system"},
        FailureCase{
            "cannot write hardcopy file!",
            "/tmp/a_very_long_dump_name_of_a_filter_response_sweep.bmp", ENOSPC,
            "cannot write hardcopy file! "
            "/tmp/a_very_long_dump_name_of_a_filter_response_sweep.bmp: No space left on "
            "device",
            "cannot write hardcopy file!\n...er_response_sweep.bmp: No space left on device"},
        // A failure that lost its reason still gives one.
        FailureCase{"Cannot update setup file!", "t.set", 0,
                    "Cannot update setup file! t.set: Input/output error",
                    "Cannot update setup file!\nt.set: Input/output error"}),
    [](const auto &info) {
        // Several cases share a text, so the index and the file name go into the test name too.
        return case_name(info.index, std::string(info.param.file) + " " + info.param.text);
    });

} // namespace
