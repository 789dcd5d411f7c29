// Every writer of the program that fails says which file and why: on the message line
// while the screen is open, in rows that fit it, and on the console once it has closed.
// The failures are real ones: a folder the user may not write, and a full device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/startup.h"
#include "display/bmp_dump.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/png_dump.h"
#include "display/text_output.h"
#include "hw/port.h"
#include "measure/gen_corr.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sweep/csv_export.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"
#include "sweep/trace_levels.h"
#include "tests/as_user.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *FULL_DEVICE = "/dev/full";
constexpr const char *NO_SPACE = "No space left on device";
constexpr const char *NO_PERMISSION = "Permission denied";
constexpr const char *SAVE_NAME = "t.sav";
// Enough port accesses to fill the log's buffer more than once.
constexpr int LOG_FILLING_ACCESSES = 100000;

std::vector<std::string> received;

void take(const char *text, int) {
    if (text[0] != '\0') received.emplace_back(text);
}

void setup_at_exit(const char *path) {
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path);
    settings_for_tests().do_save_traces = 0;
    write_settings();
}

void setup_typed(const char *path) {
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", path);
    enter_setting(*find_setting("dBperdiv"), "10");
}

void gen_corr_file(const char *path) {
    std::snprintf(settings_for_tests().gen_cal_fname, sizeof settings.gen_cal_fname, "%s", path);
    write_gen_lookup();
}

void trace_file(const char *path) {
    write_trace(0, path);
}

void save_file(const char *path) {
    std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname, "%s",
                  path);
    store_traces();
}

// path is the levels file beside the save file.
void levels_file(const char *path) {
    const fs::path levels = path;
    save_file((levels.parent_path() / SAVE_NAME).c_str());
}

void bmp_dump(const char *path) {
    std::snprintf(bmp_fname, sizeof bmp_fname, "%s", path);
    screendump_bmp();
}

void png_dump(const char *path) {
    if (!screendump_png(path)) report_hardcopy_failure(path, errno);
}

// The h key, its format chosen by the name's ending.
void hardcopy_key(const char *path) {
    hardcopy_command(Command{}, 0, path);
}

void csv_file(const char *path) {
    static SweepPass pass;
    lay_out_pass(&pass, {false, 0, 1}, SWEEP_POINTS);
    pass.complete = true;
    last_pass_levels.valid = true; // a complete pass to write
    csv_pass_ended(pass);
    csv_key(Command{}, 0, path);
}

void port_log_opened(const char *path) {
    port_log_start(path);
}

void port_log_written(const char *path) {
    port_log_start(path);
    for (int i = 0; i < LOG_FILLING_ACCESSES; i++)
        port_write(0x378, 0x01);
    port_log_stop();
}

struct WriterCase {
    const char *name;
    // The file written: in the read-only folder, or FULL_DEVICE.
    const char *file;
    // Files the user owns in the read-only folder before the write, and their modes.
    std::vector<std::pair<const char *, mode_t>> existing;
    void (*write)(const char *path);
    // The console line is before, the file's path, after.
    const char *before;
    const char *after;
};

const WriterCase writer_cases[] = {
    {"SetupFileAtExit",
     "t.set",
     {{"t.set", 0444}},
     setup_at_exit,
     "Cannot update setup file! ",
     ": Permission denied"},
    {"SetupFileTypedValue",
     "t.set",
     {{"t.set", 0444}},
     setup_typed,
     "Cannot update setup file! ",
     ": Permission denied"},
    {"GeneratorCorrection",
     FULL_DEVICE,
     {},
     gen_corr_file,
     "Cannot write \"",
     "\"! No space left on device"},
    {"TraceFile", FULL_DEVICE, {}, trace_file, "Cannot write \"", "\"! No space left on device"},
    {"SaveFile", FULL_DEVICE, {}, save_file, "Cannot write \"", "\"! No space left on device"},
    {"LevelsFile",
     "t.sav.lvl",
     {{SAVE_NAME, 0644}, {"t.sav.lvl", 0444}},
     levels_file,
     "Cannot write \"",
     "\"! Permission denied"},
    {"BmpDump",
     FULL_DEVICE,
     {},
     bmp_dump,
     "cannot write hardcopy file! ",
     ": No space left on device"},
    {"PngDump",
     FULL_DEVICE,
     {},
     png_dump,
     "cannot write hardcopy file! ",
     ": No space left on device"},
    {"HardcopyKey",
     "shot.png",
     {},
     hardcopy_key,
     "cannot write hardcopy file! ",
     ": Permission denied"},
    {"CsvFile", "levels.csv", {}, csv_file, "Cannot write \"", "\"! Permission denied"},
    {"PortLogOpened",
     "port.log",
     {},
     port_log_opened,
     "Port log off: cannot write \"",
     "\"! Permission denied"},
    {"PortLogWritten",
     FULL_DEVICE,
     {},
     port_log_written,
     "Port log stopped: cannot write \"",
     "\"! No space left on device"},
};

// What a failed check was; the part run as the user returns it.
enum Check {
    PASSED,
    SCREEN_NOT_OPENED,
    NOTHING_ON_THE_MESSAGE_LINE,
    ROW_TOO_LONG,
    NAME_OR_REASON_NOT_SHOWN,
    CONSOLE_LINE_WRONG,
};

bool on_full_device(const WriterCase &c) {
    return std::string(c.file) == FULL_DEVICE;
}

bool rows_fit(const std::string &text) {
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end - start > static_cast<size_t>(MSG_ROW_CHARS)) return false;
    return text.size() - start <= static_cast<size_t>(MSG_ROW_CHARS);
}

// The write, once with the screen open and once after it has closed.
int write_and_check(const WriterCase &c, const std::string &path, const std::string &keys) {
    const std::string reason = on_full_device(c) ? NO_SPACE : NO_PERMISSION;
    if (kb_open_script(keys.c_str()) != 0 || !gr_open()) return SCREEN_NOT_OPENED;
    // The screen's message line, as the screen layer receives it.
    set_message_line(take, MSG_ROW_CHARS);
    received.clear();
    c.write(path.c_str());
    gr_close();
    if (received.empty()) return NOTHING_ON_THE_MESSAGE_LINE;
    for (const std::string &text : received) {
        std::fprintf(stderr, "message line: %s\n", text.c_str());
        if (!rows_fit(text)) return ROW_TOO_LONG;
        if (text.find(fs::path(path).filename().string()) == std::string::npos ||
            text.find(reason) == std::string::npos)
            return NAME_OR_REASON_NOT_SHOWN;
    }

    testing::internal::CaptureStdout();
    c.write(path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    std::fprintf(stderr, "console: %s", out.c_str());
    const std::string line = c.before + path + c.after + "\n";
    // Every line on the console is the report (the setup file's four settings give four).
    if (out.empty() || out.size() % line.size() != 0) return CONSOLE_LINE_WRONG;
    for (size_t at = 0; at < out.size(); at += line.size())
        if (out.compare(at, line.size(), line) != 0) return CONSOLE_LINE_WRONG;
    return PASSED;
}

class WriteFailures : public ::testing::TestWithParam<WriterCase> {
  protected:
    TempDir tmp{"trolmer_write_failures_"};
    const fs::path dir = tmp.path();
    fs::path folder; // the read-only one

    void SetUp() override {
        folder = dir / "ro";
        ASSERT_TRUE(fs::create_directory(folder));
        reset_settings();
        demo = 0;
        for (int slot = 0; slot < TRACE_SLOTS; slot++)
            blank_trace_mem(slot);
    }

    void TearDown() override { chmod(folder.c_str(), 0755); }
};

TEST_P(WriteFailures, NameTheFileAndTheReason) {
    const WriterCase &c = GetParam();
    const std::string keys = (dir / "keys.txt").string();
    write_file(keys, "x");
    ASSERT_TRUE(give_to_user(dir) && give_to_user(folder) && give_to_user(keys));
    for (const auto &[name, mode] : c.existing) {
        const fs::path file = folder / name;
        write_file(file, "span=1\n");
        ASSERT_TRUE(give_to_user(file));
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string path = on_full_device(c) ? c.file : (folder / c.file).string();

    EXPECT_EQ(as_user([&] { return write_and_check(c, path, keys); }), PASSED);
    // What the user may not write is as it was.
    for (const auto &[name, mode] : c.existing) {
        if ((mode & 0222) == 0) {
            EXPECT_EQ(read_file(folder / name), "span=1\n") << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteFailures, ::testing::ValuesIn(writer_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
