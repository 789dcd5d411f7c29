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

// The X and GL driver libraries that SDL loads keep a few allocations of their own, with no
// frames left to name once SDL has unloaded them; in sanitizer builds they are not ours.
extern "C" const char *__lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

constexpr const char *XVFB = "/usr/bin/Xvfb";
constexpr int SERVER_ATTEMPTS = 10;
constexpr useconds_t SERVER_SETTLE_US = 200000;

void without_display() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    setenv("TROLMER_VIDEO", "window", 1);
}

TEST(Window, WithoutADisplayOpeningFailsWithAMessage) {
    without_display();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(gr_open());
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("Cannot open the screen window"));
    EXPECT_FALSE(gr_is_open());
    unsetenv("TROLMER_VIDEO");
}

// A virtual X server of our own, on a display number it chooses itself.
class UnderXvfb : public ::testing::Test {
  protected:
    pid_t server = -1;

    void SetUp() override {
        if (access(XVFB, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        // Servers started at the same moment can race for a display number, and the loser
        // exits after announcing it: try again until one stays up.
        int display = -1;
        for (int attempt = 0; attempt < SERVER_ATTEMPTS && display < 0; attempt++)
            display = start_server();
        ASSERT_GE(display, 0) << "Xvfb did not start";
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        setenv("TROLMER_VIDEO", "window", 1);
    }

    // Starts Xvfb on a display number it chooses itself; returns that number once the
    // server is still running a moment later, else -1.
    int start_server() {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        server = fork();
        if (server < 0) return -1;
        if (server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Without -noreset the server resets when its last client leaves, and a window
            // opened again during the reset finds no display.
            execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        const ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        usleep(SERVER_SETTLE_US);
        if (got > 0 && waitpid(server, nullptr, WNOHANG) == 0) return std::atoi(number);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        server = -1;
        return -1;
    }

    void TearDown() override {
        unsetenv("TROLMER_VIDEO");
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

TEST_F(UnderXvfb, OpensDrawsWaitsAndCloses) {
    char path[] = "/tmp/test_window_keysXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "q", 1), 1);
    ASSERT_EQ(close(fd), 0);
    ASSERT_EQ(kb_open_script(path), 0);
    unlink(path);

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
