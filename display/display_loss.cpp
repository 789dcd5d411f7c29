#include "display/display_loss.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <thread>

namespace {

// Xlib is the X driver's, which SDL loads and connects with in one step while it starts. Its
// own handler for a broken connection ends the process, past everything the program still
// has to save; ours must be in place before that first connection. So Xlib is loaded here
// first (SDL then finds it loaded) and stays loaded for good: the handler serves every
// connection it makes.
constexpr const char *XLIB_LIBRARY = "libX11.so.6";

using XIOHandler = int (*)(void *);
using SetIOHandler = XIOHandler (*)(XIOHandler);
using XErrorHandler = int (*)(void *, void *);
using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using OpenDisplay = void *(*)(const char *);
using CloseDisplay = int (*)(void *);
using ConnectionNumber = int (*)(void *);
using Sync = int (*)(void *, int);

void *xlib = nullptr;
void (*on_lost)() = nullptr;
CloseDisplay close_display = nullptr;
Sync sync_display = nullptr;
void *own_display = nullptr;
int own_fd = -1;

// Xlib ends the process if this returns, so the thread stops here for good; the program sees
// the window closed, saves and ends without it.
extern "C" int connection_broken(void *) {
    if (on_lost) on_lost();
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Xlib's own handler of a protocol error ends the process from the window thread, past
// everything the program still has to save. SDL wakes that thread's wait through a second
// connection of its own, and at the end that wake-up can reach the server after the window
// is gone; the BadWindow it earns is harmless, like any error of a request about a window
// that has gone. Set before SDL starts, so that SDL's own handler passes errors on to this
// one and puts it back when it stops.
extern "C" int ignore_protocol_error(void *, void *) {
    return 0;
}

template <typename F> F xlib_call(const char *name) {
    return reinterpret_cast<F>(dlsym(xlib, name));
}

} // namespace

void display_loss_watch(void (*lost)()) {
    on_lost = lost;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    if (!xlib) xlib = dlopen(XLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!xlib) return;
    const auto set_handler = xlib_call<SetIOHandler>("XSetIOErrorHandler");
    const auto set_error_handler = xlib_call<SetErrorHandler>("XSetErrorHandler");
    const auto open_display = xlib_call<OpenDisplay>("XOpenDisplay");
    const auto connection_number = xlib_call<ConnectionNumber>("XConnectionNumber");
    close_display = xlib_call<CloseDisplay>("XCloseDisplay");
    sync_display = xlib_call<Sync>("XSync");
    if (!set_handler || !set_error_handler || !open_display || !connection_number ||
        !close_display || !sync_display)
        return;
    set_handler(connection_broken);
    set_error_handler(ignore_protocol_error);
    own_display = open_display(nullptr);
    own_fd = own_display ? connection_number(own_display) : -1;
}

bool display_loss_seen() {
    if (own_fd < 0) return false;
    // Read nothing: a hang-up is reported whatever is asked for.
    pollfd p = {own_fd, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0) return true;
    // A server that is ending closes its sockets one after another, its listening ones
    // first: a connection SDL could not make may fail before the own one hangs up. A round
    // trip waits for the server's answer, or for the hang-up, which the handler reports.
    sync_display(own_display, 0);
    return false;
}

void display_loss_watch_end() {
    // Closing talks to the server: one gone by now is a display lost, through the handler.
    if (own_display) close_display(own_display);
    own_display = nullptr;
    own_fd = -1;
}
