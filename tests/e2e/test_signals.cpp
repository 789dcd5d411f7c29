// Whole-program runs ended by signals: during a sweep, SIGTERM, SIGINT and SIGHUP end the
// run as Escape does, with the settings and traces saved; during start-up a signal ends the
// program at once, even while it waits in a file open; a dump, save file or levels file
// that waits for its pipe's reader is given up at the signal. Bounded inputs end start-up
// with a message instead of reading for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

extern char **environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string CAL = "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n";

class SignalRuns : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_signals_"};
    const fs::path dir = tmp.path();
    pid_t pid = -1;

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program on t.set in dir with the key script keys; its console goes to
    // out.txt.
    void start(const std::string &keys) {
        write_file(dir / "keys.txt", keys);
        spawn(dir / "keys.txt", (dir / "t.set").string());
    }

    // Starts the program on the setup file setup with the key script in keys_file, its
    // standard input from stdin_fd when one is given.
    void spawn(const fs::path &keys_file, const std::string &setup, int stdin_fd = -1) {
        const std::string keys_env = "TROLMER_KEYS=" + keys_file.string();
        std::vector<std::string> env_strings = {keys_env};
        for (char **e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("TROLMER_KEYS=", 0) != 0) env_strings.push_back(*e);
        std::vector<char *> envp;
        for (std::string &s : env_strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
        char *argv[] = {const_cast<char *>(TROLMER_BIN), const_cast<char *>(setup.c_str()),
                        nullptr};
        ASSERT_EQ(posix_spawn(&pid, TROLMER_BIN, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits until the console shows text (or the time runs out).
    bool wait_for_output(const std::string &text, std::chrono::seconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (read_file(dir / "out.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The wait status once the program has ended, or -1 when it is still running after
    // limit (it is then killed).
    int wait_end(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string out() { return read_file(dir / "out.txt"); }

    // The write end of the named pipe fifo once the program has opened it for reading (its
    // open counts as a reader while it waits for a writer), or -1 when it has not within
    // limit.
    int open_when_read(const fs::path &fifo, std::chrono::seconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) return fd;
            if (errno != ENXIO) return -1;
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
};

class DuringSweep : public SignalRuns, public ::testing::WithParamInterface<int> {};

// The centre typed in the run and the trace stored in it are saved; the rest of the setup
// file stays as it was.
TEST_P(DuringSweep, EndsTheRunWithEverythingSaved) {
    const std::string rest = "* a comment that stays\r\nport_driver=sim\nsim_access_ns=0\n" + CAL +
                             "savetrace_fname=" + (dir / "traces.sav").string() +
                             "\ndo_save_traces=1\ntitle=kept\n";
    write_file(dir / "t.set", "center=10700\n" + rest);
    // After the centre and the store, the sweep runs until the signal comes.
    start("f12345<Enter><F1><passes:1>f12345<Enter><passes:1000000000>");
    ASSERT_TRUE(wait_for_output("lines read.")) << out();
    // Time for the keys and many passes after them.
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(kill(pid, GetParam()), 0);
    const int status = wait_end(30s);
    ASSERT_TRUE(WIFEXITED(status)) << status << out();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "t.set"), "center=12345.000000\n" + rest);
    const std::string saved = read_file(dir / "traces.sav");
    ASSERT_EQ(saved.size(), 6432u);
    EXPECT_EQ(saved[0], 1); // trace 1 stored and shown
    EXPECT_EQ(saved[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, DuringSweep, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

// A calibration named as a pipe nobody writes: the open waits, and the signal ends the
// program there at once; nothing is written.
TEST_F(SignalRuns, ASignalDuringStartUpEndsTheProgramAtOnce) {
    ASSERT_EQ(mkfifo((dir / "cal.fifo").c_str(), 0600), 0);
    const std::string setup =
        "center=10700\nport_driver=sim\nsim_access_ns=0\ndet_cal=" + (dir / "cal.fifo").string() +
        "\n";
    write_file(dir / "t.set", setup);
    start("<passes:1>");
    ASSERT_TRUE(wait_for_output("Loading setup data")) << out();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = wait_end(5s);
    ASSERT_NE(status, -1) << "still running after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(read_file(dir / "t.set"), setup);
}

struct SetupPipeCase {
    const char *name;
    int sig;
    bool silent_writer; // a writer holds the pipe open and writes nothing
};

class SetupOnAPipe : public SignalRuns, public ::testing::WithParamInterface<SetupPipeCase> {};

// A setup file on a pipe that gives nothing: the start waits for it, and a signal ends the
// program there at once, whenever it comes once the program runs.
TEST_P(SetupOnAPipe, ThatGivesNothingASignalEndsTheWait) {
    const SetupPipeCase &c = GetParam();
    ASSERT_EQ(mkfifo((dir / "t.set").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "keys.fifo").c_str(), 0600), 0);
    spawn(dir / "keys.fifo", (dir / "t.set").string());
    // Reading its key script, the program has its signal handling in force; the setup file
    // comes next.
    const int keys = open_when_read(dir / "keys.fifo");
    ASSERT_GE(keys, 0) << out();
    const std::string script = "<passes:1>";
    ASSERT_EQ(write(keys, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(keys);
    const int writer = c.silent_writer ? open_when_read(dir / "t.set") : -1;
    if (c.silent_writer) {
        ASSERT_GE(writer, 0) << out();
    }
    ASSERT_EQ(kill(pid, c.sig), 0);
    const int status = wait_end(30s);
    if (writer >= 0) close(writer);
    ASSERT_NE(status, -1) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status << out();
    EXPECT_EQ(fs::status(dir / "t.set").type(), fs::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(Signals, SetupOnAPipe,
                         ::testing::Values(SetupPipeCase{"SIGTERM", SIGTERM, false},
                                           SetupPipeCase{"SIGINT", SIGINT, false},
                                           SetupPipeCase{"SIGHUP", SIGHUP, false},
                                           SetupPipeCase{"SIGTERM_silent_writer", SIGTERM, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SetupStreamCase {
    const char *name;
    bool on_stdin; // /dev/stdin on an unnamed pipe, else a named pipe
};

class SetupStream : public SignalRuns, public ::testing::WithParamInterface<SetupStreamCase> {};

// A setup file on a pipe that delivers is read once, whole: its settings are in force and
// the run goes through; nothing is written back to it, and the console says so.
TEST_P(SetupStream, IsReadOnceAndNotWrittenBack) {
    // A program that stops reading must fail our write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string setup = "center=10700\nport_driver=sim\nsim_access_ns=0\n" + CAL +
                              "port_log=" + (dir / "port.log").string() + "\n";
    write_file(dir / "keys.txt", "f12345<Enter><passes:1>");
    int fd = -1;
    if (GetParam().on_stdin) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        spawn(dir / "keys.txt", "/dev/stdin", ends[0]);
        close(ends[0]);
        fd = ends[1];
    } else {
        ASSERT_EQ(mkfifo((dir / "t.set").c_str(), 0600), 0);
        spawn(dir / "keys.txt", (dir / "t.set").string());
        fd = open_when_read(dir / "t.set");
        ASSERT_GE(fd, 0) << out();
        ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
    }
    ASSERT_EQ(write(fd, setup.data(), setup.size()), static_cast<ssize_t>(setup.size()));
    close(fd);
    const int status = wait_end(60s);
    ASSERT_TRUE(WIFEXITED(status)) << status << out();
    EXPECT_EQ(WEXITSTATUS(status), 0) << out();
    EXPECT_THAT(out(), ::testing::HasSubstr("is not a regular file: it is read once and "
                                            "nothing is written back to it."));
    EXPECT_THAT(out(), ::testing::Not(::testing::HasSubstr("Cannot update setup file!")));
    // The port log of the setup's own port_log key.
    EXPECT_FALSE(read_file(dir / "port.log").empty());
    if (!GetParam().on_stdin) {
        EXPECT_EQ(fs::status(dir / "t.set").type(), fs::file_type::fifo);
    }
}

INSTANTIATE_TEST_SUITE_P(Pipes, SetupStream,
                         ::testing::Values(SetupStreamCase{"named_pipe", false},
                                           SetupStreamCase{"stdin", true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct EndlessCase {
    const char *name;
    const char *setup; // beyond the simulator's lines
    const char *keys;  // the key script's path, or nullptr for a script of its own
    int status;
    const char *console;
};

class EndlessInput : public SignalRuns, public ::testing::WithParamInterface<EndlessCase> {};

// An input that never ends is refused with its reader's message; start-up ends at once.
TEST_P(EndlessInput, IsRefusedWithTheReadersMessage) {
    const EndlessCase &c = GetParam();
    write_file(dir / "t.set", std::string("port_driver=sim\nsim_access_ns=0\n") + c.setup);
    const std::string keys = c.keys != nullptr ? c.keys : (dir / "keys.txt").string();
    write_file(dir / "keys.txt", "<passes:1>");
    // A line that never ends: carriage returns, which the readers drop, without a line feed.
    write_file(dir / "endless.txt", std::string(3 << 20, '\r'));
    const std::string cmd = "cd '" + dir.string() + "' && TROLMER_KEYS='" + keys +
                            "' timeout 60 '" TROLMER_BIN "' t.set >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << out();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << out();
    EXPECT_THAT(out(), ::testing::HasSubstr(c.console));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessInput,
    ::testing::Values(EndlessCase{"key_script", "", "/dev/zero", 2,
                                  "Key script /dev/zero is too long: a script holds at most "
                                  "16777216 bytes.\n"},
                      EndlessCase{"detector_calibration", "det_cal=/dev/zero\n", nullptr, 3,
                                  "ERROR: calibration data too long!\n"},
                      EndlessCase{"generator_correction",
                                  "det_cal=" TROLMER_SOURCE_DIR
                                  "/examples/trolmdet.cal\ndo_gencorr=1\ngen_cal=endless.txt\n",
                                  nullptr, 0,
                                  "\"endless.txt\" is too long: no generator correction.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Tells when a name is put in place in a folder: renamed there, as the file writer puts
// every file it writes. Watching starts before the run, so that no rename is missed.
class RenameWatch {
  public:
    explicit RenameWatch(const fs::path &folder) {
        fd = inotify_init1(IN_CLOEXEC);
        if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO) < 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RenameWatch() {
        if (fd >= 0) close(fd);
    }
    bool watching() const { return fd >= 0; }
    // Waits until name is renamed into the folder; false when that has not happened within
    // limit.
    bool wait_for(const std::string &name, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            struct pollfd p = {fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = read(fd, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                if (e->len > 0 && name == e->name) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

  private:
    int fd = -1;
};

struct PipeCase {
    const char *name;
    const char *pipe;     // the file that is a named pipe nobody reads
    const char *keys;     // the run, which ends by itself
    const char *in_place; // the file written just before the pipe's turn
};

class PipeAtExit : public SignalRuns, public ::testing::WithParamInterface<PipeCase> {};

// At the end of a run, a save file or a levels file that is a named pipe nobody reads
// waits for its reader; the signal ends the wait and the program, with what was saved
// before it kept.
TEST_P(PipeAtExit, ASignalEndsTheWait) {
    const PipeCase &c = GetParam();
    const std::string rest = "port_driver=sim\nsim_access_ns=0\n" + CAL +
                             "savetrace_fname=" + (dir / "traces.sav").string() +
                             "\ndo_save_traces=1\n";
    write_file(dir / "t.set", "center=10700\n" + rest);
    const fs::path pipe = dir / c.pipe;
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    RenameWatch watch(dir);
    ASSERT_TRUE(watch.watching());
    start(c.keys);
    ASSERT_TRUE(watch.wait_for(c.in_place, 60s)) << out();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = wait_end(30s);
    ASSERT_NE(status, -1) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << status << out();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "t.set"), "center=12345.000000\n" + rest);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_THAT(out(), ::testing::HasSubstr("Cannot write \"" + pipe.string()));
    if (std::string(c.pipe) != "traces.sav") {
        const std::string saved = read_file(dir / "traces.sav");
        ASSERT_EQ(saved.size(), 6432u);
        EXPECT_EQ(saved[0], 1); // trace 1 stored and shown
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PipeAtExit,
    ::testing::Values(PipeCase{"save_file", "traces.sav", "f12345<Enter><passes:1>", "t.set"},
                      // The store gives trace 1 its levels, so that they are written.
                      PipeCase{"levels_file", "traces.sav.lvl", "f12345<Enter><F1><passes:2>",
                               "traces.sav"}),
    [](const auto &info) { return std::string(info.param.name); });

// A dump into a named pipe whose reader takes nothing: the writer waits once the pipe is
// full, and the signal ends the wait and the run, with the settings saved.
TEST_F(SignalRuns, ASignalEndsADumpThatWaitsForItsReader) {
    const std::string rest =
        "port_driver=sim\nsim_access_ns=0\n" + CAL + "color_bmp=1\ndo_save_traces=0\n";
    write_file(dir / "t.set", "center=10700\n" + rest);
    const fs::path pipe = dir / "dump.bmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A colour dump is larger than what the pipe holds.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    start("f12345<Enter><passes:1>h" + pipe.string() + "<Enter><passes:1000000000>");
    struct pollfd p = {reader, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "the dump never began" << out();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = wait_end(30s);
    close(reader);
    ASSERT_NE(status, -1) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << status << out();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "t.set"), "center=12345.000000\n" + rest);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

} // namespace
