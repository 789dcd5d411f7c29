#include "setup/messages.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int ERROR_SHOW_MS = 1000;

MessageLine message_line = nullptr;
ScreenKeeper screen_keeper = nullptr;

} // namespace

void set_message_line(MessageLine show) {
    message_line = show;
}

void user_message(const char *text, int ms) {
    if (message_line != nullptr) {
        message_line(text, ms);
    } else if (text[0] != '\0') {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
}

void set_screen_keeper(ScreenKeeper keep) {
    screen_keeper = keep;
}

void keep_screen_shown() {
    if (screen_keeper != nullptr) screen_keeper();
}

void report_error(const char *text) {
    user_message(text, ERROR_SHOW_MS);
}

void console_clear_line() {
    std::fflush(stdout);
    // On a terminal the line is overwritten in place; in a captured log the text already
    // written stays and the next text starts on a line of its own.
    if (isatty(STDOUT_FILENO))
        std::fputs("\r\033[K", stdout);
    else
        std::fputs("\n", stdout);
    std::fflush(stdout);
}
