// Messages to the user from any layer. While the screen is open they go to its message
// line, which the display puts in place; before and after, to the text console.
#pragma once

#include <cstddef>

#include "setup/text_limits.h"

// Shows text on the message line; after ms milliseconds it is removed again (0: it stays
// until the next message). A line break in text starts a second row.
using MessageLine = void (*)(const char *text, int ms);

// The display's message line while the screen is open, and how many characters one of
// its rows holds; nullptr sends messages to the console.
void set_message_line(MessageLine show, int row_chars);

// A message for the user: on the message line (see MessageLine), or as a console line
// when the screen is not open (an empty text, which only clears the line, prints nothing).
void user_message(const char *text, int ms);

// A failure the user must see: on the message line for 1000 ms while the screen is open,
// as a console line otherwise.
void report_error(const char *text);

// A file that could not be written, as every writer reports it: text, then the file's
// name and the system's reason for err, "text name: reason". A text that names the file
// itself holds one "%s" where the name goes, and only the reason follows it ("Cannot write
// \"%s\"!" gives `Cannot write "t.trc"! Permission denied`).
void write_failure_line(char *out, size_t size, const char *text, const char *name, int err);
// That line reported as report_error does. On the message line it takes two rows when it
// does not fit one, text first, the name shortened (to its last part, then its end) where
// a row needs it.
void report_write_failure(const char *text, const char *name, int err);
// The text of a file that cannot be written, naming it.
constexpr const char *CANNOT_WRITE = "Cannot write \"%s\"!";
// Enough for any write failure's line.
constexpr size_t WRITE_FAILURE_BUF = PATH_BUF + 160;

// Keeps the screen showing what the surface holds through a long operation (a message, and
// whatever is drawn meanwhile); cheap enough to call after every step of it. The display's
// refresh while the screen is open; nothing otherwise.
using ScreenKeeper = void (*)();
void set_screen_keeper(ScreenKeeper keep);
void keep_screen_shown();

// Moves the console cursor to column 1 of its line and clears that line.
void console_clear_line();
