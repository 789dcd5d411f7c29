// A whole-program window run under a virtual X server through a long operation: while the
// program's thread measures the generator correction table, the window shows what the
// surface holds, the calibration message, read back from the window with xwd.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "display/graphics.h"
#include "display/text_output.h"
#include "tests/process_end.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/virtual_display.h"
#include "tests/xwd_read.h"

namespace {

constexpr const char *CALIBRATION_MESSAGE = "Initialising Generator correction table...";
// A run that has not ended by then hangs.
constexpr int RUN_LIMIT_MS = 120000;
constexpr auto RUN_LIMIT = std::chrono::milliseconds(RUN_LIMIT_MS);

std::string shell_output(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

uint32_t palette_rgb(int colour) {
    const PaletteEntry &e = screen_palette[colour];
    return static_cast<uint32_t>(e.red) << 16 | static_cast<uint32_t>(e.green) << 8 | e.blue;
}

// Whether the window's picture shows the message box, and the screen's bottom below it, as
// the message line draws text into an empty one (the picture at the largest whole scale
// that fits, centred).
bool window_shows_message(const XwdImage &window,
                          const uint8_t (&box)[SCREEN_HEIGHT][SCREEN_WIDTH]) {
    const int scale = std::min(static_cast<int>(window.width) / SCREEN_WIDTH,
                               static_cast<int>(window.height) / SCREEN_HEIGHT);
    if (scale < 1) return false;
    const int left = (static_cast<int>(window.width) - SCREEN_WIDTH * scale) / 2;
    const int top = (static_cast<int>(window.height) - SCREEN_HEIGHT * scale) / 2;
    for (int y = MSG_YBEG; y < SCREEN_HEIGHT; y++)
        for (int x = MSG_XBEG; x <= MSG_XEND; x++)
            if (window.rgb(left + x * scale, top + y * scale) != palette_rgb(box[y][x]))
                return false;
    return true;
}

TEST(WindowLongOperation, ShowsTheCalibrationMessageWhileTheTableIsMeasured) {
    ASSERT_TRUE(xvfb_installed() && access(XDOTOOL, X_OK) == 0 && access(XWD, X_OK) == 0)
        << "./scripts/prepare.sh installs Xvfb, xdotool and xwd";
    OwnDisplay own;
    ASSERT_TRUE(virtual_display_start(&own.display));
    const TempDir tmp("trolmer_e2e_busy_");
    const std::filesystem::path &dir = tmp.path();
    // At a real port's pace and with 10 wait states a reading takes about 0.5 ms: the 3000
    // readings of the table keep the program's thread busy for seconds.
    write_file(dir / "test.set", "port_driver=sim\nsim_access_ns=1000\nsim_dut=through\n"
                                 "classic=1\nwait_states=10\ndo_gencorr=0\ngen_cal=gen.zer\n"
                                 "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                 "center=10700\nspan=2000\nrefline=0\ndo_save_traces=0\n");
    write_file(dir / "keys.txt", "<passes:1>z-12<Enter>");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("out.txt", "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
        setenv("TROLMER_KEYS", "keys.txt", 1);
        setenv("TROLMER_VIDEO", "window", 1);
        execl(TROLMER_BIN, TROLMER_BIN, "test.set", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The message box as the message line draws the calibration message into an empty one.
    gr_mesg(CALIBRATION_MESSAGE);

    std::string window_id = shell_output(std::string("timeout 60 ") + XDOTOOL +
                                         " search --sync --onlyvisible --name '^trolmer$'");
    window_id = window_id.substr(0, window_id.find('\n'));
    if (window_id.empty()) {
        end_status(program, 0);
        FAIL() << "the window did not come up";
    }
    // The window's picture, looked at again and again until it shows the message or the
    // program has ended (the message is gone again once the table is measured).
    const std::string grab = std::string(XWD) + " -id " + window_id + " -out '" +
                             (dir / "window.xwd").string() + "' 2>/dev/null";
    const auto until = std::chrono::steady_clock::now() + RUN_LIMIT;
    bool shown = false, ended = false;
    int status = -1;
    while (!shown && !ended && std::chrono::steady_clock::now() < until) {
        XwdImage window;
        if (std::system(grab.c_str()) == 0 && window.read(read_file(dir / "window.xwd")))
            shown = window_shows_message(window, screen_pixels);
        ended = has_ended(program, &status);
    }
    EXPECT_TRUE(shown) << "the window never showed the calibration message";
    if (!ended) status = end_status(program, RUN_LIMIT_MS);
    EXPECT_EQ(status, 0) << read_file(dir / "out.txt");
    // The calibration ran to its end and wrote its table.
    const std::string table = read_file(dir / "gen.zer");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1000);
}

} // namespace
