#include "display/keyboard.h"

#include <csignal>
#include <cstdlib>

#include "display/key_provider.h"
#include "display/screen_provider.h"

namespace {

// How long getch sleeps between looks at the window while nobody types.
constexpr int WAIT_SLICE_MS = 10;

const KeyProvider *provider = nullptr;
bool scripted = false;
bool quit = false;
volatile std::sig_atomic_t signalled = 0;

// Without any keyboard (nothing opened and no window) nobody can type: end at once.
bool none_waiting() {
    return true;
}
int none_take() {
    return KEY_END;
}
void none_pass_ended(bool) {}
const KeyProvider no_keys = {none_waiting, none_take, none_pass_ended};

const KeyProvider &keys() {
    if (provider) return *provider;
    return screen_shown() ? window_keys : no_keys;
}

extern "C" void on_signal(int) {
    signalled = 1;
}

void install_signal_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int kb_open() {
    install_signal_handlers();
    const char *path = std::getenv("TROLMER_KEYS");
    if (path && *path) return kb_open_script(path);
    provider = &window_keys;
    scripted = false;
    quit = false;
    return 0;
}

int kb_open_script(const char *path) {
    const int status = script_load(path);
    if (status != 0) return status;
    provider = &script_keys;
    scripted = true;
    quit = false;
    return 0;
}

bool kb_quit_requested() {
    return quit || signalled;
}

void kb_request_quit() {
    quit = true;
}

bool kb_scripted() {
    return scripted;
}

int kbhit() {
    screen_refresh();
    if (kb_quit_requested()) return 1;
    return keys().waiting() ? 1 : 0;
}

int getch() {
    screen_refresh();
    for (;;) {
        if (kb_quit_requested()) return KEY_ESC;
        const int key = keys().take();
        if (key >= 0) return key;
        if (key == KEY_END || !screen_shown()) {
            quit = true;
            return KEY_ESC;
        }
        screen_wait(WAIT_SLICE_MS);
    }
}

void delay(int ms) {
    // A script does not wait for anybody to read, nor does a run without a screen.
    if (scripted || !screen_shown()) {
        screen_refresh();
        return;
    }
    screen_wait(ms);
}

void end_of_pass(bool complete) {
    keys().pass_ended(complete);
    screen_refresh();
}
