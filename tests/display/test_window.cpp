// The window provider: refused without a display, and under a virtual X server (when Xvfb
// is installed) opened, shown, kept alive through waits and passes, and closed again.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "display/graphics.h"
#include "display/keyboard.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/virtual_display.h"

// The X and GL driver libraries that SDL loads keep a few allocations of their own, with no
// frames left to name once SDL has unloaded them; in sanitizer builds they are not ours.
extern "C" const char *__lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

void without_display() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    setenv("TROLMER_VIDEO", "window", 1);
}

TEST(Window, WithoutADisplayOpeningFailsWithAMessage) {
    without_display();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gr_open());
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("Cannot open the screen window"));
    // The way out: a display, a virtual one, or a scripted run.
    EXPECT_THAT(out, ::testing::HasSubstr("DISPLAY"));
    EXPECT_THAT(out, ::testing::HasSubstr("xvfb-run"));
    EXPECT_THAT(out, ::testing::HasSubstr("TROLMER_KEYS"));
    // No complaints of display systems that were never named.
    EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
    EXPECT_FALSE(gr_is_open());
    unsetenv("TROLMER_VIDEO");
}

class UnderXvfb : public ::testing::Test {
  protected:
    VirtualDisplay display;

    void SetUp() override {
        ASSERT_TRUE(xvfb_installed()) << "./scripts/prepare.sh installs Xvfb";
        ASSERT_TRUE(virtual_display_start(&display)) << "Xvfb did not start";
        setenv("TROLMER_VIDEO", "window", 1);
    }

    void TearDown() override {
        unsetenv("TROLMER_VIDEO");
        virtual_display_stop(&display);
    }
};

TEST_F(UnderXvfb, OpensDrawsWaitsAndCloses) {
    {
        const TempDir tmp("test_window_keys");
        const std::string path = (tmp / "keys").string();
        write_file(path, "q");
        ASSERT_EQ(kb_open_script(path.c_str()), 0);
    }

    // A script with TROLMER_VIDEO=window shows the window and still takes the script's keys.
    ASSERT_TRUE(gr_open());
    EXPECT_TRUE(gr_is_open());
    EXPECT_EQ(getpixel(10, 10), BLACK);
    setcolor(YELLOW);
    line(0, 0, 639, 479);
    outtextxy(100, 100, "window");
    EXPECT_EQ(kbhit(), 0);
    end_of_pass(true);
    delay(50);
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 'q');
    EXPECT_FALSE(kb_quit_requested());
    gr_close();
    EXPECT_FALSE(gr_is_open());

    // It opens again after closing.
    ASSERT_TRUE(gr_open());
    gr_close();
}

} // namespace
