// The X display lost under a window run (server ended, connection dropped): the run ends as
// when the window is closed, with its settings and traces saved, and exit status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_files.h"
#include "tests/virtual_display.h"

namespace {

constexpr useconds_t SWEEP_US = 1500000; // long enough to open the window and store a trace
constexpr int END_WAIT_STEPS = 200;      // of 100 ms each
constexpr useconds_t END_STEP_US = 100000;

class DisplayLoss : public ::testing::Test {
  protected:
    VirtualDisplay display;
    std::filesystem::path dir;
    pid_t program = -1;

    void SetUp() override {
        if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(virtual_display_start(&display)) << "Xvfb did not start";
        char tmpl[] = "/tmp/trolmer_e2e_display_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        virtual_display_stop(&display);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // The exit status of the program, or -1 when it did not end in time (or by a signal).
    int wait_for_end() {
        for (int i = 0; i < END_WAIT_STEPS; i++) {
            int status = 0;
            if (waitpid(program, &status, WNOHANG) == program) {
                program = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(END_STEP_US);
        }
        return -1;
    }
};

TEST_F(DisplayLoss, SavesAsOnEscapeAndEndsWithStatusOne) {
    write_file(dir / "test.set", "port_driver=sim\nsim_access_ns=0\n"
                                 "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                 "center=10700\nspan=2000\nrefline=0\n"
                                 "savetrace_fname=traces.sav\ndo_save_traces=1\n");
    // A new centre and a stored trace, then sweeping until the display goes.
    write_file(dir / "keys.txt", "f12M<Enter><passes:1><F1><passes:1000000000>q");
    program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TROLMER_KEYS", "keys.txt", 1);
        setenv("TROLMER_VIDEO", "window", 1);
        execl(TROLMER_BIN, TROLMER_BIN, "test.set", static_cast<char *>(nullptr));
        _exit(127);
    }
    usleep(SWEEP_US);
    // The server dies at once, as when the machine it runs on goes away.
    kill(display.server, SIGKILL);
    waitpid(display.server, nullptr, 0);
    display.server = -1;

    EXPECT_EQ(wait_for_end(), 1);
    const std::string setup = read_file(dir / "test.set");
    EXPECT_NE(setup.find("center=12000"), std::string::npos) << setup;
    EXPECT_FALSE(read_file(dir / "traces.sav").empty());
}

// The window opens while the sweep starts; a display that cannot be reached ends the run as a
// window that could not open: a console line, status 1 and nothing written.
TEST(DisplayUnreachable, EndsWithStatusOneAndWritesNothing) {
    char tmpl[] = "/tmp/trolmer_e2e_nodisplay_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::string setup = "port_driver=sim\nsim_access_ns=0\n"
                              "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                              "center=10700\nsavetrace_fname=traces.sav\ndo_save_traces=1\n";
    write_file(dir / "test.set", setup);
    write_file(dir / "keys.txt", "f12M<Enter><passes:3>");
    // No X server listens at this display number (a socket path that cannot exist).
    const std::string cmd = "cd '" + dir.string() +
                            "' && DISPLAY=/nonexistent/x:0 TROLMER_KEYS=keys.txt "
                            "TROLMER_VIDEO=window timeout 60 '" TROLMER_BIN
                            "' test.set >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(read_file(dir / "out.txt").find("Cannot open the screen window"), std::string::npos)
        << read_file(dir / "out.txt");
    EXPECT_EQ(read_file(dir / "test.set"), setup);
    EXPECT_FALSE(std::filesystem::exists(dir / "traces.sav"));
    std::filesystem::remove_all(dir);
}

} // namespace
