// A virtual X server of our own, for the runs that need a display (the window's tests and
// benchmarks), on a display number it chooses itself, and the X tools that look at it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

struct VirtualDisplay {
    pid_t server = -1;
};

constexpr const char *XVFB = "/usr/bin/Xvfb";
constexpr int XVFB_ATTEMPTS = 10;
// What finds a window and types into it, and what reads a window's picture back.
constexpr const char *XDOTOOL = "/usr/bin/xdotool";
constexpr const char *XWD = "/usr/bin/xwd";

inline bool xvfb_installed() {
    return access(XVFB, X_OK) == 0;
}

// True when the display's socket (the one in the abstract namespace, which the X clients
// try first) is served by the process server.
inline bool served_by(int display, pid_t server) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
    std::memcpy(addr.sun_path + 1, name.c_str(), name.size()); // sun_path[0] = 0: abstract
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ucred peer = {};
    socklen_t peer_len = sizeof peer;
    const bool ours = connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) == 0 &&
                      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_len) == 0 &&
                      peer.pid == server;
    close(fd);
    return ours;
}

// Starts Xvfb once; returns its display number once it serves it, else -1. The server
// announces the number when it is ready for clients.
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
    // The server writes the number and then its line end, and ends itself when it cannot
    // write them both: the pipe stays open until the line is complete.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    const int display = number.empty() ? -1 : std::atoi(number.c_str());
    if (display >= 0 && served_by(display, d->server)) return display;
    kill(d->server, SIGTERM);
    waitpid(d->server, nullptr, 0);
    d->server = -1;
    return -1;
}

// Starts the server and points DISPLAY at it; false when it did not start. Servers started
// at the same moment can race for a display number: try again until one serves its own.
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

// The virtual X server of a test, stopped however the test ends.
struct OwnDisplay {
    VirtualDisplay display;
    ~OwnDisplay() { virtual_display_stop(&display); }
};
