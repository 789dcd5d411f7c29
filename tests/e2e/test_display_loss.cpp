// The X display lost under a window run (server ended, connection dropped): the run ends as
// when the window is closed, with its settings and traces saved, and exit status 1, at
// whatever moment of the window's start or afterwards the server goes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/process_end.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/virtual_display.h"

namespace {

constexpr int END_LIMIT_MS = 20000; // a run still going this long after the loss hangs
constexpr auto FILE_LIMIT = std::chrono::seconds(20);
constexpr auto FILE_LOOK = std::chrono::milliseconds(10);

// Whether the program's window is on show on the display, waited for as X reports it.
bool window_on_show(const std::string &display) {
    const std::string cmd = "DISPLAY=" + display + " timeout 20 " + XDOTOOL +
                            " search --sync --onlyvisible --name '^trolmer$' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the file has come (the program writes its files whole, under their own name last).
bool file_comes(const std::filesystem::path &path) {
    const auto until = std::chrono::steady_clock::now() + FILE_LIMIT;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(FILE_LOOK);
    }
    return true;
}

class DisplayLoss : public ::testing::Test {
  protected:
    VirtualDisplay display;
    TempDir tmp{"trolmer_e2e_display_"};
    const std::filesystem::path dir = tmp.path();
    pid_t program = -1;

    void SetUp() override {
        ASSERT_TRUE(xvfb_installed() && access(XDOTOOL, X_OK) == 0)
            << "./scripts/prepare.sh installs Xvfb and xdotool";
        ASSERT_TRUE(virtual_display_start(&display)) << "Xvfb did not start";
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        virtual_display_stop(&display);
    }
};

TEST_F(DisplayLoss, SavesAsOnEscapeAndEndsWithStatusOne) {
    write_file(dir / "test.set", "port_driver=sim\nsim_access_ns=0\n"
                                 "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                 "center=10700\nspan=2000\nrefline=0\n"
                                 "savetrace_fname=traces.sav\ndo_save_traces=1\n");
    // A new centre and a stored trace, written to a file once it is stored; then sweeping
    // until the display goes.
    write_file(dir / "keys.txt",
               "f12M<Enter><passes:1><F1><passes:2><C-F1>stored.trc<Enter><passes:1000000000>q");
    program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TROLMER_KEYS", "keys.txt", 1);
        setenv("TROLMER_VIDEO", "window", 1);
        execl(TROLMER_BIN, TROLMER_BIN, "test.set", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(window_on_show(std::getenv("DISPLAY")));
    ASSERT_TRUE(file_comes(dir / "stored.trc"));
    // The server dies at once, as when the machine it runs on goes away.
    kill(display.server, SIGKILL);
    waitpid(display.server, nullptr, 0);
    display.server = -1;

    EXPECT_EQ(end_status(program, END_LIMIT_MS), 1);
    program = -1;
    const std::string setup = read_file(dir / "test.set");
    EXPECT_NE(setup.find("center=12000"), std::string::npos) << setup;
    EXPECT_FALSE(read_file(dir / "traces.sav").empty());
}

// The window opens while the sweep starts; a display that cannot be reached ends the run as a
// window that could not open: a console line, status 1 and nothing written.
TEST(DisplayUnreachable, EndsWithStatusOneAndWritesNothing) {
    const TempDir tmp("trolmer_e2e_nodisplay_");
    const std::filesystem::path &dir = tmp.path();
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
}

// A virtual X server that tells of its clients: at audit level 4 it writes a line to its
// standard error as it lets each one in (the connection set up), naming the client's pid.
struct AuditedServer {
    pid_t pid = -1;
    int audit = -1; // the server's standard error
    std::string display;
    std::string heard;     // what it wrote so far
    std::string lock_file; // the display's lock file, naming this process once held

    ~AuditedServer() { stop(); }

    bool start() {
        for (int attempt = 0; attempt < XVFB_ATTEMPTS; attempt++)
            if (try_start()) return true;
        return false;
    }
    // As virtual_display_start: a server that lost the race for its display number exits
    // after announcing it, so only one that serves its display's socket is ours.
    bool try_start() {
        int number_pipe[2], audit_pipe[2];
        if (pipe(number_pipe) != 0) return false;
        if (pipe(audit_pipe) != 0) {
            close(number_pipe[0]);
            close(number_pipe[1]);
            return false;
        }
        pid = fork();
        if (pid == 0) {
            close(number_pipe[0]);
            close(audit_pipe[0]);
            dup2(audit_pipe[1], STDERR_FILENO);
            const std::string fd = std::to_string(number_pipe[1]);
            execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-noreset", "-audit", "4", "-screen", "0",
                  "1024x768x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(number_pipe[1]);
        close(audit_pipe[1]);
        // The number and its line end, then the display's socket served by this server.
        std::string number;
        char c;
        while (pid > 0 && read(number_pipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(number_pipe[0]);
        audit = audit_pipe[0];
        if (!number.empty() && served_by(std::atoi(number.c_str()), pid)) {
            display = ":" + number;
            return true;
        }
        stop();
        return false;
    }
    // True once the server has let the process of this pid in count times (only those lines
    // name it); false when the server ends first or nothing comes within limit_ms.
    bool wait_for_connections(pid_t client, int count, int limit_ms) {
        const std::string names_it = "pid=" + std::to_string(client) + " )";
        for (;;) {
            int seen = 0;
            for (size_t at = heard.find(names_it); at != std::string::npos;
                 at = heard.find(names_it, at + 1))
                seen++;
            if (seen >= count) return true;
            pollfd p = {audit, POLLIN, 0};
            if (poll(&p, 1, limit_ms) <= 0) return false;
            char buf[512];
            const ssize_t n = read(audit, buf, sizeof buf);
            if (n <= 0) return false;
            heard.append(buf, static_cast<size_t>(n));
        }
    }
    // At once, as when the machine it runs on goes away. Its display number stays taken
    // until the test ends: the server's lock file names this live process first, so that a
    // server another test starts meanwhile does not take the number, and with it the
    // program's next connection to a display that has gone.
    void kill_now() {
        if (pid <= 0) return;
        hold_display_number();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    void hold_display_number() {
        lock_file = "/tmp/.X" + display.substr(1) + "-lock";
        const std::string temp = lock_file + ".held";
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
        write_file(temp, text);
        if (std::rename(temp.c_str(), lock_file.c_str()) != 0) lock_file.clear();
    }
    void stop() {
        if (!lock_file.empty()) std::remove(lock_file.c_str());
        lock_file.clear();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (audit >= 0) close(audit);
        audit = -1;
        heard.clear();
    }
};

constexpr int CONNECT_LIMIT_MS = 20000; // for the program to reach the server at all
// The window first connects on its own, to know the display answers; SDL's first connection
// is the second. From then on the program has certainly reached the display.
constexpr int SDL_CONNECTION = 2;

// What an ended run writes back: the setup's settings (the value in the program's own
// format) and the save file of the traces.
const std::string LOSS_SETUP = "port_driver=sim\nsim_access_ns=0\n"
                               "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                               "center=10700\nspan=2000\nrefline=0\n"
                               "savetrace_fname=traces.sav\ndo_save_traces=1\n";
constexpr const char *CENTER_WRITTEN = "center=10700.000000";

struct LossRun {
    int status = -1;
    bool setup_written = false, traces_written = false, said_no_window = false;
    std::string console; // what the program wrote
};

// What the server's death is counted from: the program's start; the moment the server let
// SDL in; or the end of the run, asked for by SIGTERM once the window is on show.
enum class CountedFrom { start, sdl_connection, end };

// One window run that sweeps until the display goes: the server is killed wait_us after the
// moment counted from.
LossRun run_until_display_lost(useconds_t wait_us, CountedFrom from) {
    LossRun run;
    AuditedServer server;
    if (!server.start()) {
        ADD_FAILURE() << "Xvfb did not start";
        return run;
    }
    const TempDir tmp("trolmer_e2e_loss_");
    const std::filesystem::path &dir = tmp.path();
    write_file(dir / "test.set", LOSS_SETUP);
    write_file(dir / "keys.txt", "<passes:1000000000>");
    const pid_t program = fork();
    if (program == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("out.txt", "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("TROLMER_KEYS", "keys.txt", 1);
        setenv("TROLMER_VIDEO", "window", 1);
        execl(TROLMER_BIN, TROLMER_BIN, "test.set", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (program > 0) {
        if (from != CountedFrom::start) {
            EXPECT_TRUE(server.wait_for_connections(program, SDL_CONNECTION, CONNECT_LIMIT_MS))
                << "the program never reached the server";
        }
        if (from == CountedFrom::end) {
            EXPECT_TRUE(window_on_show(server.display));
            kill(program, SIGTERM);
        }
        usleep(wait_us);
        server.kill_now();
        run.status = end_status(program, END_LIMIT_MS);
    }
    run.setup_written = read_file(dir / "test.set").find(CENTER_WRITTEN) != std::string::npos;
    run.traces_written = !read_file(dir / "traces.sav").empty();
    run.console = read_file(dir / "out.txt");
    run.said_no_window = run.console.find("Cannot open the screen window") != std::string::npos;
    return run;
}

// From the moment the server let SDL in: through SDL's start (its second connection, the
// extensions, the keyboard), the window's creation and mapping, its first frames, and the
// sweep after (ms).
constexpr int MOMENTS_AFTER_CONNECTION_MS[] = {0,  1,  2,  3,   5,   8,   12, 20,
                                               30, 50, 80, 120, 160, 250, 400};
constexpr int ROUNDS = 2;

TEST(DisplayLossAnyMoment, EndsWithStatusOneAndSavesWhenTheServerGoesDuringTheWindowsStart) {
    ASSERT_TRUE(xvfb_installed()) << "./scripts/prepare.sh installs Xvfb";
    for (int round = 0; round < ROUNDS; round++)
        for (int ms : MOMENTS_AFTER_CONNECTION_MS) {
            SCOPED_TRACE("server killed " + std::to_string(ms) + " ms after it let SDL in");
            const LossRun run = run_until_display_lost(static_cast<useconds_t>(ms) * 1000,
                                                       CountedFrom::sdl_connection);
            EXPECT_EQ(run.status, 1) << run.console;
            EXPECT_TRUE(run.setup_written && run.traces_written) << run.console;
        }
}

// Counted from the program's start, as a user sees it: the server may go before the program
// has reached it, which is a display it could not reach (a console line, nothing written);
// any later it is a lost display. Either way status 1, never an abort or a hang.
constexpr int MOMENTS_AFTER_START_MS[] = {0, 10, 20, 25, 30, 35, 40, 45, 50, 60};

TEST(DisplayLossAnyMoment, EndsWithStatusOneWhenTheServerGoesSoonAfterTheStart) {
    ASSERT_TRUE(xvfb_installed()) << "./scripts/prepare.sh installs Xvfb";
    for (int ms : MOMENTS_AFTER_START_MS) {
        SCOPED_TRACE("server killed " + std::to_string(ms) + " ms after the program's start");
        const LossRun run =
            run_until_display_lost(static_cast<useconds_t>(ms) * 1000, CountedFrom::start);
        EXPECT_EQ(run.status, 1) << run.console;
        if (run.said_no_window)
            EXPECT_FALSE(run.setup_written || run.traces_written) << run.console;
        else
            EXPECT_TRUE(run.setup_written && run.traces_written) << run.console;
    }
}

// Just after the run was told to end, while the window closes (us): the run ends as asked,
// or as for a lost display if the loss came first; it never waits for the window for ever.
constexpr int MOMENTS_AFTER_END_US[] = {0, 200, 1000, 3000, 10000};

TEST(DisplayLossAnyMoment, EndsAndSavesWhenTheServerGoesWhileTheWindowCloses) {
    ASSERT_TRUE(xvfb_installed() && access(XDOTOOL, X_OK) == 0)
        << "./scripts/prepare.sh installs Xvfb and xdotool";
    for (int round = 0; round < ROUNDS; round++)
        for (int us : MOMENTS_AFTER_END_US) {
            SCOPED_TRACE("server killed " + std::to_string(us) + " us after SIGTERM");
            const LossRun run =
                run_until_display_lost(static_cast<useconds_t>(us), CountedFrom::end);
            EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.console;
            EXPECT_TRUE(run.setup_written && run.traces_written) << run.console;
        }
}

} // namespace
