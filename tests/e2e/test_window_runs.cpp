// Whole-program runs in a window under a virtual X server: what the window shows, read back
// with xwd, is the picture the dump holds; a click typed with xdotool, in a window resized
// to show the picture at twice its size with a border around it, puts the marker where a
// key script's click at that picture pixel does. Every step waits for the program's own
// answer (its window mapped, a file it writes, what the window shows, its exit), so a
// loaded machine only makes the runs slower.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/process_end.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/virtual_display.h"
#include "tests/xwd_read.h"

namespace {

constexpr int W = 640, H = 480;
constexpr int MARKER_1_COLOUR = 12;
// The pixels of the column being rebuilt and its neighbour, over the graticule's height.
constexpr int REBUILT_PIXELS = 2 * (370 - 50);
// How long the program may take to answer a step. A run takes a second or two; the bound
// only ends a run that would otherwise hang.
constexpr std::chrono::seconds ANSWER_BOUND{60};
const std::string BOUND_SECONDS = std::to_string(ANSWER_BOUND.count());

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// Runs a command line; its exit status, and what it printed in *out when out is given.
int run(const std::string &cmd, std::string *out = nullptr) {
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out != nullptr) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's window once it is mapped (xdotool waits for it), or "" when it never is.
std::string program_window() {
    std::string ids;
    if (run("timeout " + BOUND_SECONDS + " " + XDOTOOL +
                " search --sync --onlyvisible --name '^trolmer$'",
            &ids) != 0)
        return "";
    return ids.substr(0, ids.find('\n'));
}

// Waits until dir holds name, at most until deadline. The program renames its files into
// place when they are complete, so the file is whole once it is there.
bool wait_for_file(const std::filesystem::path &dir, const char *name, Clock::time_point deadline) {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return false;
    // Watched before the first look, so that a file arriving in between is not missed.
    const bool watched =
        inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE) >= 0;
    while (watched && !std::filesystem::exists(dir / name) && remaining_ms(deadline) > 0) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) > 0) {
            char events[4096];
            if (read(fd, events, sizeof events) < 0) break;
        }
    }
    close(fd);
    return std::filesystem::exists(dir / name);
}

// The program of a test, run in dir with its output in dir/out.txt; killed however the test
// ends if it is still running.
struct Program {
    pid_t pid = -1;

    // env: the variables set for it, as "NAME=value"; TROLMER_KEYS and TROLMER_VIDEO are
    // cleared first, so the run does only what the test gives it.
    bool start(const std::filesystem::path &dir, const std::vector<std::string> &env,
               const char *setup) {
        pid = fork();
        if (pid != 0) return pid > 0;
        const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        unsetenv("TROLMER_KEYS");
        unsetenv("TROLMER_VIDEO");
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        execl(TROLMER_BIN, TROLMER_BIN, setup, static_cast<char *>(nullptr));
        _exit(127);
    }

    // Its exit status once it has ended (128 + the signal that ended it), waited for at
    // most until deadline; -1 when it is still running then (it is then killed).
    int wait_exit(Clock::time_point deadline) {
        const int status = end_status(pid, remaining_ms(deadline));
        pid = -1; // reaped, or killed when still running
        return status;
    }

    ~Program() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The first of the tools that is not installed, or "". The test command installs them all.
std::string missing_tool(std::initializer_list<const char *> tools) {
    for (const char *tool : tools)
        if (access(tool, X_OK) != 0) return tool;
    return "";
}

uint32_t bmp_rgb(const std::string &bmp, int x, int y) {
    constexpr int PALETTE = 54;
    const int c = dump_colour(bmp, x, y);
    return static_cast<uint32_t>(static_cast<uint8_t>(bmp[PALETTE + c * 4 + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[PALETTE + c * 4 + 1])) << 8 |
           static_cast<uint8_t>(bmp[PALETTE + c * 4]);
}

// Where a window shows the picture: at the largest whole scale that fits, centred.
struct Placement {
    int scale = 0, left = 0, top = 0;
};

Placement placement(int width, int height) {
    Placement p;
    p.scale = std::min(width / W, height / H);
    p.left = (width - W * p.scale) / 2;
    p.top = (height - H * p.scale) / 2;
    return p;
}

// How a window image departs from the dumped picture: pixels of the border that are not
// black, pixels of the picture that differ.
struct Departure {
    int scale = 0, border = 0, differing = 0;
};

Departure compare(const XwdImage &window, const std::string &shot) {
    const Placement at = placement(static_cast<int>(window.width), static_cast<int>(window.height));
    Departure d;
    d.scale = at.scale;
    if (d.scale < 1) return d;
    for (uint32_t y = 0; y < window.height; y++)
        for (uint32_t x = 0; x < window.width; x++) {
            const int px = static_cast<int>(x) - at.left, py = static_cast<int>(y) - at.top;
            if (px < 0 || py < 0 || px >= W * d.scale || py >= H * d.scale) {
                d.border += window.rgb(x, y) != 0;
                continue;
            }
            d.differing += window.rgb(x, y) != bmp_rgb(shot, px / d.scale, py / d.scale);
        }
    return d;
}

// What the window shows now, read into *image; false when it could not be read.
bool look(const std::string &window_id, const std::filesystem::path &dir, XwdImage *image) {
    const std::filesystem::path file = dir / "window.xwd";
    return run(std::string(XWD) + " -id " + window_id + " -out '" + file.string() + "'") == 0 &&
           image->read(read_file(file));
}

// The picture pixels inside the graticule that is_marker(x, y) takes for marker 1's; inside,
// nothing else has its colour.
template <class IsMarker> std::vector<int> marker_pixels(IsMarker is_marker) {
    constexpr int LEFT = 60, RIGHT = 460, TOP = 51, BOTTOM = 369;
    std::vector<int> found;
    for (int y = TOP; y <= BOTTOM; y++)
        for (int x = LEFT; x <= RIGHT; x++)
            if (is_marker(x, y)) found.push_back(y * W + x);
    return found;
}

// The column midway between the leftmost and the rightmost of the pixels, or -1.
int middle_column(const std::vector<int> &pixels) {
    if (pixels.empty()) return -1;
    int left = W, right = -1;
    for (int at : pixels) {
        left = std::min(left, at % W);
        right = std::max(right, at % W);
    }
    return (left + right) / 2;
}

TEST(WindowPicture, ShowsTheDumpedPicture) {
    ASSERT_EQ(missing_tool({XVFB, XDOTOOL, XWD}), "") << "./scripts/prepare.sh installs it";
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
    const auto deadline = Clock::now() + ANSWER_BOUND;
    Program program;
    ASSERT_TRUE(
        program.start(dir, {"TROLMER_KEYS=keys.txt", "TROLMER_VIDEO=window"}, "/dtest.set"));
    const std::string window_id = program_window();
    ASSERT_FALSE(window_id.empty()) << read_file(dir / "out.txt");
    ASSERT_TRUE(wait_for_file(dir, "shot.bmp", deadline)) << read_file(dir / "out.txt");
    const std::string shot = read_file(dir / "shot.bmp");
    ASSERT_EQ(shot.size(), COLOUR_DUMP_BYTES);
    // The window shows a frame some moments after the program drew it: look until it shows
    // the picture. At most the column being rebuilt and its neighbour differ, at the scale.
    const auto within = [](const Departure &d) {
        return d.scale >= 1 && d.border == 0 && d.differing <= REBUILT_PIXELS * d.scale * d.scale;
    };
    Departure last;
    bool read = false;
    do {
        XwdImage window;
        read = look(window_id, dir, &window);
        if (read) last = compare(window, shot);
    } while (!(read && within(last)) && remaining_ms(deadline) > 0);
    ASSERT_TRUE(read);
    ASSERT_GE(last.scale, 1);
    EXPECT_EQ(last.border, 0);
    EXPECT_LE(last.differing, REBUILT_PIXELS * last.scale * last.scale);
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait_exit(Clock::now() + ANSWER_BOUND), 0);
}

TEST(WindowMouse, ClickPutsTheMarkerUnderThePointer) {
    ASSERT_EQ(missing_tool({XVFB, XDOTOOL, XWD}), "") << "./scripts/prepare.sh installs it";
    OwnDisplay own;
    ASSERT_TRUE(virtual_display_start(&own.display));
    const TempDir tmp("trolmer_e2e_mouse_");
    const std::filesystem::path &dir = tmp.path();
    write_file(dir / "test.set", "port_driver=sim\nsim_access_ns=0\nsim_noise_db=0\ncolor_bmp=1\n"
                                 "det_cal=" TROLMER_SOURCE_DIR "/examples/trolmdet.cal\n"
                                 "center=10700\nspan=2000\nrefline=0\ndo_save_traces=0\n");
    const auto deadline = Clock::now() + ANSWER_BOUND;
    // What a click at a picture pixel shows, from a key script without a window: marker 1's
    // symbol, drawn whole at the end of a pass.
    constexpr int CLICK_X = 300, CLICK_Y = 200;
    write_file(dir / "keys.txt", "<passes:2><click:" + std::to_string(CLICK_X) + "," +
                                     std::to_string(CLICK_Y) + "><passes:1>hscripted<Enter>");
    {
        Program scripted;
        ASSERT_TRUE(scripted.start(dir, {"TROLMER_KEYS=keys.txt"}, "/dtest.set"));
        ASSERT_EQ(scripted.wait_exit(deadline), 0) << read_file(dir / "out.txt");
    }
    const std::string shot = read_file(dir / "scripted.bmp");
    ASSERT_EQ(shot.size(), COLOUR_DUMP_BYTES) << read_file(dir / "out.txt");
    const std::vector<int> symbol =
        marker_pixels([&](int x, int y) { return dump_colour(shot, x, y) == MARKER_1_COLOUR; });
    ASSERT_EQ(middle_column(symbol), CLICK_X);
    const uint32_t marker_rgb = bmp_rgb(shot, symbol.front() % W, symbol.front() / W);

    // The same click in the window, where the keys are the user's: no key script.
    Program program;
    ASSERT_TRUE(program.start(dir, {}, "/dtest.set"));
    const std::string w = program_window();
    ASSERT_FALSE(w.empty()) << read_file(dir / "out.txt");
    // Resized to show the picture twice its size with a border around it, the window is
    // larger than the screen: at the screen's corner its graticule is on the screen, where
    // xwd can read it. The click, in the window's pixels, is at the middle of the picture
    // pixel. The X server hands the window its new size before the click, in the order
    // they were made.
    constexpr int WINDOW_W = 1300, WINDOW_H = 1000;
    const Placement at = placement(WINDOW_W, WINDOW_H);
    ASSERT_EQ(at.scale, 2);
    const int click_x = at.left + CLICK_X * at.scale + at.scale / 2;
    const int click_y = at.top + CLICK_Y * at.scale + at.scale / 2;
    ASSERT_EQ(run(std::string(XDOTOOL) + " windowmove --sync " + w + " 0 0 windowsize --sync " + w +
                  " " + std::to_string(WINDOW_W) + " " + std::to_string(WINDOW_H) +
                  " windowfocus --sync " + w + " mousemove --window " + w + " " +
                  std::to_string(click_x) + " " + std::to_string(click_y) + " click 1"),
              0);
    // The sweep takes the symbol away from the columns it rebuilds and draws it again once
    // past them: look until the window shows it whole. A click mapped without the border
    // or the scale puts it elsewhere, and it never does.
    std::vector<int> shown;
    bool read = false;
    do {
        XwdImage window;
        read = look(w, dir, &window);
        if (!read) continue;
        shown = marker_pixels([&](int x, int y) {
            return window.rgb(at.left + x * at.scale, at.top + y * at.scale) == marker_rgb;
        });
    } while (shown != symbol && remaining_ms(deadline) > 0);
    EXPECT_TRUE(shown == symbol) << "the window shows the marker at column " << middle_column(shown)
                                 << ", the click was at " << CLICK_X;
    ASSERT_EQ(run(std::string(XDOTOOL) + " key Escape"), 0);
    EXPECT_EQ(program.wait_exit(deadline), 0) << read_file(dir / "out.txt");
}

} // namespace
