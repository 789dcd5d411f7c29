#include "setup/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ERROR_SHOW_MS = 1000;
// Where a text that names its file takes the name.
constexpr const char *NAME_MARK = "%s";
constexpr size_t NAME_MARK_LEN = 2;
// Stands for the start of a name cut to fit a row.
constexpr const char *ELLIPSIS = "...";
constexpr size_t ELLIPSIS_LEN = 3;
// Between the name and the reason.
constexpr const char *NAME_END = ": ";

MessageLine message_line = nullptr;
int message_row_chars = 0;

const char *reason_of(int err) {
    // A writer that failed always has a reason; one that lost it gets the general one.
    return std::strerror(err != 0 ? err : EIO);
}

bool names_file(const char *text) {
    return std::strstr(text, NAME_MARK) != nullptr;
}

// out = text with its NAME_MARK, if it has one, replaced by name.
void put_name(char *out, size_t size, const char *text, const char *name) {
    const char *mark = std::strstr(text, NAME_MARK);
    if (mark == nullptr) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    std::snprintf(out, size, "%.*s%s%s", static_cast<int>(mark - text), text, name,
                  mark + NAME_MARK_LEN);
}

// out = name as it fits room characters: whole, its last part, or the end of that part
// behind an ellipsis (the end tells files apart best).
void fit_name(char *out, size_t size, const char *name, size_t room) {
    if (std::strlen(name) > room) {
        const char *slash = std::strrchr(name, '/');
        if (slash != nullptr && slash[1] != '\0') name = slash + 1;
    }
    const size_t n = std::strlen(name);
    if (n <= room)
        std::snprintf(out, size, "%s", name);
    else if (room <= ELLIPSIS_LEN)
        std::snprintf(out, size, "%s", name + n - room);
    else
        std::snprintf(out, size, "%s%s", ELLIPSIS, name + n - (room - ELLIPSIS_LEN));
}

// Adds s to the text in out, as far as size allows.
void append(char *out, size_t size, const char *s) {
    const size_t used = std::strlen(out);
    if (used + 1 < size) std::snprintf(out + used, size - used, "%s", s);
}

// The line for a message line whose rows hold chars characters: the console's line when it
// fits one row, else two rows that each fit.
void screen_rows(char *out, size_t size, const char *text, const char *name, int err,
                 size_t chars) {
    write_failure_line(out, size, text, name, err);
    if (std::strlen(out) <= chars) return;
    const char *reason = reason_of(err);
    const bool named = names_file(text);
    const size_t text_len = std::strlen(text) - (named ? NAME_MARK_LEN : 0);
    char shown[PATH_BUF];
    fit_name(shown, sizeof shown, name, chars > text_len ? chars - text_len : 0);
    put_name(out, size, text, shown);
    append(out, size, "\n");
    if (!named) {
        const size_t reason_len = std::strlen(reason) + std::strlen(NAME_END);
        fit_name(shown, sizeof shown, name, chars > reason_len ? chars - reason_len : 0);
        append(out, size, shown);
        append(out, size, NAME_END);
    }
    append(out, size, reason);
}

ScreenKeeper screen_keeper = nullptr;

} // namespace

void set_message_line(MessageLine show, int row_chars) {
    message_line = show;
    message_row_chars = row_chars;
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

void write_failure_line(char *out, size_t size, const char *text, const char *name, int err) {
    char first[WRITE_FAILURE_BUF];
    put_name(first, sizeof first, text, name);
    if (names_file(text))
        std::snprintf(out, size, "%s %s", first, reason_of(err));
    else
        std::snprintf(out, size, "%s %s%s%s", first, name, NAME_END, reason_of(err));
}

void report_write_failure(const char *text, const char *name, int err) {
    char line[WRITE_FAILURE_BUF];
    if (message_line != nullptr && message_row_chars > 0)
        screen_rows(line, sizeof line, text, name, err, static_cast<size_t>(message_row_chars));
    else
        write_failure_line(line, sizeof line, text, name, err);
    report_error(line);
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
