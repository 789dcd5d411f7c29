// The writes at the end of a run, with the run killed at each of their renames, before and
// after it: the setup file is always either as it was or has every value of this exit, and
// so is each trace file. This test program puts its own rename in front of the system's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// The rename at which the process is killed (0: none), and whether after it.
int kill_at = 0;
bool kill_after = false;
int renames = 0;

} // namespace

extern "C" int rename(const char *from, const char *to) {
    ++renames;
    if (renames == kill_at && !kill_after) raise(SIGKILL);
    const int result =
        reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"))(from, to);
    if (renames == kill_at && kill_after) raise(SIGKILL);
    return result;
}

namespace {

const std::string OLD_SETUP = "* the comment stays\ncenter=1000\r\nspan=100\ndecades=0\n"
                              "refline=-10\ndo_save_traces=1\n";
const std::string OLD_SAVE(6432, '\x01');
const std::string OLD_LEVELS = "old levels\n";
const char *const FILES[] = {"t.set", "traces.sav", "traces.sav.lvl"};

class ExitWrites : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_exit_writes_"};
    const fs::path dir = tmp.path();

    void SetUp() override {
        demo = 0;
        settings_for_tests().classic = 0;
        std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", (dir / "t.set").c_str());
        std::snprintf(settings_for_tests().savetrace_fname, sizeof settings.savetrace_fname, "%s",
                      (dir / "traces.sav").c_str());
        settings_for_tests().do_save_traces = 1;
        // The values of this run, all different from the file's.
        settings_for_tests().center = 2000;
        settings_for_tests().span = 200;
        settings_for_tests().decades = 2;
        settings_for_tests().refline = -20;
        for (int p = 0; p < SWEEP_POINTS; p++) {
            trace_mem[0][p] = static_cast<int16_t>(100 + p % 50);
            slot_levels[0].f[p] = 1000 + p;
            slot_levels[0].level[p] = -30;
        }
        trace_mem_on[0] = 1;
        slot_levels[0].valid = true;
    }

    void TearDown() override {
        SET_FNAME[0] = '\0';
        slot_levels[0].valid = false;
        reset_settings();
    }

    void write_old_files() {
        write_file(dir / "t.set", OLD_SETUP);
        write_file(dir / "traces.sav", OLD_SAVE);
        write_file(dir / "traces.sav.lvl", OLD_LEVELS);
    }

    // Runs the exit's writes in a child killed at rename n (0: not killed). Returns the
    // renames the child made when it was not killed, else -1.
    int run_exit(int n, bool after) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return -2;
        if (child == 0) {
            kill_at = n;
            kill_after = after;
            renames = 0;
            write_settings();
            _exit(renames);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child) return -2;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

TEST_F(ExitWrites, AKillAtAnyRenameLeavesEachFileWhollyOldOrNew) {
    write_old_files();
    const int total = run_exit(0, false);
    ASSERT_GT(total, 0);
    std::string fresh[3];
    for (int i = 0; i < 3; i++)
        fresh[i] = read_file(dir / FILES[i]);
    ASSERT_NE(fresh[0], OLD_SETUP);
    EXPECT_NE(fresh[0].find("center=2000.000000\r\n"), std::string::npos) << fresh[0];
    EXPECT_NE(fresh[0].find("refline=-20.000000\n"), std::string::npos) << fresh[0];
    const std::string old[3] = {OLD_SETUP, OLD_SAVE, OLD_LEVELS};

    for (int n = 1; n <= total; n++) {
        for (const bool after : {false, true}) {
            write_old_files();
            ASSERT_EQ(run_exit(n, after), -1) << n;
            for (int i = 0; i < 3; i++) {
                const std::string now = read_file(dir / FILES[i]);
                EXPECT_TRUE(now == old[i] || now == fresh[i])
                    << FILES[i] << " killed " << (after ? "after" : "before") << " rename " << n
                    << ":\n"
                    << now;
            }
            for (const auto &e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(name == FILES[0] || name == FILES[1] || name == FILES[2] ||
                            name.find(".trolmer-") != std::string::npos)
                    << name;
            }
        }
    }
}

} // namespace
