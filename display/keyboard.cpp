#include "display/keyboard.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "display/key_provider.h"
#include "display/screen_provider.h"
#include "setup/file_writer.h"

namespace {

// How long getch sleeps between looks at the window while nobody types.
constexpr int WAIT_SLICE_MS = 10;

// Keys put back by kb_unget: an extended key is two bytes, a click with it at most that.
constexpr int UNGET_MAX = 4;
int unget_keys[UNGET_MAX];
int unget_count = 0;
// Written by the window's thread before it queues the click, read after the click is read.
std::atomic<int> click_x{0}, click_y{0};

const KeyProvider *provider = nullptr;
void (*wait_slice)(int ms) = nullptr;
bool scripted = false;
bool quit = false;
volatile std::sig_atomic_t signalled = 0;
// While the program starts, nothing has been changed that a signal's end would save: the
// signal ends it at once, even in a file read or an open that waits.
volatile std::sig_atomic_t starting = 0;
constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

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

// Ends the program by the signal, as if no handler had been installed.
void end_by(int sig) {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    raise(sig);
}

extern "C" void on_signal(int sig) {
    signalled = sig;
    // The run ends now: a file that waits for its reader is given up.
    fw_stop_waiting();
    if (starting) end_by(sig);
}

void install_signal_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) ends the run like Ctrl-C and SIGTERM: with everything saved.
    for (int sig : END_SIGNALS)
        sigaction(sig, &sa, nullptr);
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
    unget_count = 0;
    provider = &script_keys;
    scripted = true;
    quit = false;
    return 0;
}

void kb_starting(bool on) {
    starting = on ? 1 : 0;
    if (on && signalled) end_by(signalled);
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
    if (kb_quit_requested() || unget_count > 0) return 1;
    return keys().waiting() ? 1 : 0;
}

int getch() {
    return getch_unless(nullptr);
}

int getch_unless(bool (*woken)()) {
    screen_refresh();
    if (unget_count > 0 && !kb_quit_requested()) return unget_keys[--unget_count];
    for (;;) {
        if (kb_quit_requested()) return KEY_ESC;
        const int key = keys().take();
        if (key >= 0) return key;
        if (key == KEY_END || !screen_shown()) {
            quit = true;
            return KEY_ESC;
        }
        if (woken != nullptr && woken()) return KEY_WOKEN;
        if (wait_slice != nullptr)
            wait_slice(WAIT_SLICE_MS);
        else
            screen_wait(WAIT_SLICE_MS);
    }
}

void kb_set_wait(void (*wait)(int ms)) {
    wait_slice = wait;
}

void kb_unget(int key) {
    if (unget_count < UNGET_MAX) unget_keys[unget_count++] = key;
}

void kb_set_click_position(int x, int y) {
    click_x.store(x, std::memory_order_relaxed);
    click_y.store(y, std::memory_order_relaxed);
}

void kb_click_position(int *x, int *y) {
    *x = click_x.load(std::memory_order_relaxed);
    *y = click_y.load(std::memory_order_relaxed);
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
