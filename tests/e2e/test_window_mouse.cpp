// A click into the window, typed with xdotool under a virtual X server: the marker goes to
// the column under the pointer, in a window resized to show the picture at twice its size
// with a border around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_files.h"
#include "tests/virtual_display.h"

namespace {

constexpr const char *XDOTOOL = "/usr/bin/xdotool";
constexpr int W = 640, H = 480;
constexpr int MARKER_1_COLOUR = 12;

int shell(const std::string &cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int pixel(const std::string &bmp, int x, int y) {
    constexpr int HEADERS = 118, ROW_BYTES = W / 2;
    const uint8_t b = static_cast<uint8_t>(bmp[HEADERS + (H - 1 - y) * ROW_BYTES + x / 2]);
    return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

TEST(WindowMouse, ClickPutsTheMarkerUnderThePointer) {
    if (!xvfb_installed() || access(XDOTOOL, X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    VirtualDisplay display;
    ASSERT_TRUE(virtual_display_start(&display));
    char tmpl[] = "/tmp/trolmer_e2e_mouse_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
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
    ASSERT_EQ(shot.size(), 153718u) << read_file(dir / "out.txt");
    int left = W, right = -1;
    for (int y = 51; y < 370; y++)
        for (int x = 60; x <= 460; x++)
            if (pixel(shot, x, y) == MARKER_1_COLOUR) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The marker's symbol is centred on the clicked column.
    EXPECT_EQ((left + right) / 2, 300);
    virtual_display_stop(&display);
    std::filesystem::remove_all(dir);
}

} // namespace
