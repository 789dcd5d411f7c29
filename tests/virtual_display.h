// A virtual X server of our own, for the runs that need a display (the window's tests and
// benchmarks), on a display number it chooses itself.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct VirtualDisplay {
    pid_t server = -1;
};

constexpr const char *XVFB = "/usr/bin/Xvfb";
constexpr int XVFB_ATTEMPTS = 10;
constexpr useconds_t XVFB_SETTLE_US = 200000;

inline bool xvfb_installed() {
    return access(XVFB, X_OK) == 0;
}

// Starts Xvfb once; returns its display number if the server is still running a moment
// later, else -1.
inline int xvfb_try_start(VirtualDisplay *d) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    d->server = fork();
    if (d->server < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (d->server == 0) {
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
    usleep(XVFB_SETTLE_US);
    if (got > 0 && waitpid(d->server, nullptr, WNOHANG) == 0) return std::atoi(number);
    kill(d->server, SIGTERM);
    waitpid(d->server, nullptr, 0);
    d->server = -1;
    return -1;
}

// Starts the server and points DISPLAY at it; false when it did not start. Servers started
// at the same moment can race for a display number, and the loser exits after announcing
// it: try again until one stays up.
inline bool virtual_display_start(VirtualDisplay *d) {
    int display = -1;
    for (int attempt = 0; attempt < XVFB_ATTEMPTS && display < 0; attempt++)
        display = xvfb_try_start(d);
    if (display < 0) return false;
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    return true;
}

inline void virtual_display_stop(VirtualDisplay *d) {
    if (d->server <= 0) return;
    kill(d->server, SIGTERM);
    waitpid(d->server, nullptr, 0);
    d->server = -1;
}
