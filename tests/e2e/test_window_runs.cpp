// Whole-program runs in a window under a virtual X server: what the window shows, read back
// with xwd, is the picture the dump holds; a click typed with xdotool puts the marker at the
// column under the pointer, in a window resized to show the picture at twice its size with
// a border around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/program_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/virtual_display.h"

namespace {

constexpr const char *XDOTOOL = "/usr/bin/xdotool";
constexpr const char *XWD = "/usr/bin/xwd";
constexpr int W = 640, H = 480;
constexpr int MARKER_1_COLOUR = 12;

int shell(const std::string &cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The virtual X server of a test, stopped however the test ends (it holds the test's output).
struct OwnDisplay {
    VirtualDisplay display;
    ~OwnDisplay() { virtual_display_stop(&display); }
};

uint32_t be32(const std::string &d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 |
           static_cast<uint8_t>(d[at + 3]);
}

// The RGB of pixel (x, y) of a 32-bit xwd image, or 0xFFFFFFFF outside it.
struct XwdImage {
    std::string data;
    uint32_t width = 0, height = 0, bytes_per_line = 0, pixels_at = 0, lsb_first = 0;
    bool read(const std::string &bytes) {
        data = bytes;
        if (data.size() < 100 || be32(data, 44) != 32) return false; // 32 bits a pixel only
        width = be32(data, 16);
        height = be32(data, 20);
        lsb_first = be32(data, 28) == 0;
        bytes_per_line = be32(data, 48);
        pixels_at = be32(data, 0) + be32(data, 76) * 12; // header, then the colour map
        return data.size() >= pixels_at + static_cast<size_t>(bytes_per_line) * height;
    }
    uint32_t rgb(uint32_t x, uint32_t y) const {
        if (x >= width || y >= height) return 0xFFFFFFFFu;
        const size_t at = pixels_at + static_cast<size_t>(y) * bytes_per_line + x * 4;
        const uint32_t v = lsb_first ? static_cast<uint8_t>(data[at]) |
                                           static_cast<uint8_t>(data[at + 1]) << 8 |
                                           static_cast<uint8_t>(data[at + 2]) << 16
                                     : be32(data, at) & 0xFFFFFF;
        return v & 0xFFFFFF;
    }
};

uint32_t bmp_rgb(const std::string &bmp, int x, int y) {
    constexpr int PALETTE = 54;
    const int c = dump_colour(bmp, x, y);
    return static_cast<uint32_t>(static_cast<uint8_t>(bmp[PALETTE + c * 4 + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[PALETTE + c * 4 + 1])) << 8 |
           static_cast<uint8_t>(bmp[PALETTE + c * 4]);
}

TEST(WindowPicture, ShowsTheDumpedPicture) {
    if (!xvfb_installed() || access(XDOTOOL, X_OK) != 0 || access(XWD, X_OK) != 0)
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed";
    OwnDisplay own;
    ASSERT_TRUE(virtual_display_start(&own.display));
    const TempDir tmp("trolmer_e2e_picture_");
    const std::filesystem::path &dir = tmp.path();
    // Without noise every pass draws the same trace, so the window shows the dumped picture
    // while the sweep goes on, but for the column being rebuilt.
    write_file(dir / "test.set", "port_driver=sim\nsim_access_ns=1000\nsim_noise_db=0\n"
                                 "classic=1\ncolor_bmp=1\n"
                                 "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                 "center=10700\nspan=2000\nrefline=0\ndo_save_traces=0\n");
    write_file(dir / "keys.txt", "<passes:2>hshot<Enter><passes:1000000000>");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TROLMER_KEYS", "keys.txt", 1);
        setenv("TROLMER_VIDEO", "window", 1);
        execl(TROLMER_BIN, TROLMER_BIN, "/dtest.set", static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::string look =
        "cd '" + dir.string() +
        "' && i=0; while [ ! -s shot.bmp ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; "
        "w=$(xdotool search --name '^trolmer$' | head -n 1); [ -n \"$w\" ] || exit 9; "
        "sleep 0.5; xwd -id \"$w\" -out window.xwd";
    const int looked = shell(look);
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    ASSERT_EQ(looked, 0);
    const std::string shot = read_file(dir / "shot.bmp");
    ASSERT_EQ(shot.size(), COLOUR_DUMP_BYTES);
    XwdImage window;
    ASSERT_TRUE(window.read(read_file(dir / "window.xwd")));
    // The picture at the largest whole scale that fits, centred.
    const int SCALE =
        std::min(static_cast<int>(window.width) / W, static_cast<int>(window.height) / H);
    ASSERT_GE(SCALE, 1);
    const int LEFT = (static_cast<int>(window.width) - W * SCALE) / 2;
    const int TOP = (static_cast<int>(window.height) - H * SCALE) / 2;
    int differing = 0, border = 0;
    for (uint32_t y = 0; y < window.height; y++)
        for (uint32_t x = 0; x < window.width; x++) {
            const int px = (static_cast<int>(x) - LEFT), py = (static_cast<int>(y) - TOP);
            if (px < 0 || py < 0 || px >= W * SCALE || py >= H * SCALE) {
                border += window.rgb(x, y) != 0;
                continue;
            }
            differing += window.rgb(x, y) != bmp_rgb(shot, px / SCALE, py / SCALE);
        }
    EXPECT_EQ(border, 0);
    // The column being rebuilt and its neighbour at most, at the scale.
    EXPECT_LE(differing, 2 * (370 - 50) * SCALE * SCALE);
}

TEST(WindowMouse, ClickPutsTheMarkerUnderThePointer) {
    if (!xvfb_installed() || access(XDOTOOL, X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    OwnDisplay own;
    ASSERT_TRUE(virtual_display_start(&own.display));
    const TempDir tmp("trolmer_e2e_mouse_");
    const std::filesystem::path &dir = tmp.path();
    write_file(dir / "test.set", "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\ncolor_bmp=1\n"
                                 "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                 "center=10700\nspan=2000\nrefline=0\ndo_save_traces=0\n");
    // The window's keys are the user's: no key script. At 1300 x 1000 the picture is shown
    // twice its size from (10, 20); the click at picture pixel (300, 200) is given in the
    // window's pixels.
    const std::string script =
        "cd '" + dir.string() + "' && unset TROLMER_KEYS TROLMER_VIDEO; (timeout 60 '" +
        TROLMER_BIN +
        "' /dtest.set >out.txt 2>&1 &) ; i=0; w=''; while [ -z \"$w\" ] && [ $i -lt 100 ]; do "
        "sleep 0.1; w=$(xdotool search --name '^trolmer$' | head -n 1); i=$((i+1)); done; "
        "[ -n \"$w\" ] || exit 9; sleep 0.5; "
        "xdotool windowsize --sync \"$w\" 1300 1000; sleep 0.3; xdotool windowfocus --sync \"$w\"; "
        "xdotool mousemove --window \"$w\" 611 421 click 1; "
        "sleep 0.3; xdotool type --delay 20 hclick; xdotool key Return; sleep 0.5; "
        "xdotool key Escape; sleep 0.5";
    EXPECT_EQ(shell(script), 0);
    const std::string shot = read_file(dir / "click.bmp");
    ASSERT_EQ(shot.size(), COLOUR_DUMP_BYTES) << read_file(dir / "out.txt");
    int left = W, right = -1;
    for (int y = 51; y < 370; y++)
        for (int x = 60; x <= 460; x++)
            if (dump_colour(shot, x, y) == MARKER_1_COLOUR) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The marker's symbol is centred on the clicked column (a pixel either way, as the trace
    // runs); a click mapped without the border or the scale lands far from it.
    EXPECT_NEAR((left + right) / 2, 300, 1);
}

} // namespace
