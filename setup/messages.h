// Messages to the user from any layer. While the screen is open they go to its message
// line, which the display puts in place; before and after, to the text console.
#pragma once

// Shows text on the message line; after ms milliseconds it is removed again (0: it stays
// until the next message).
using MessageLine = void (*)(const char *text, int ms);

// The display's message line while the screen is open; nullptr sends messages to the
// console.
void set_message_line(MessageLine show);

// A message for the user: on the message line (see MessageLine), or as a console line
// when the screen is not open (an empty text, which only clears the line, prints nothing).
void user_message(const char *text, int ms);

// A failure the user must see: on the message line for 1000 ms while the screen is open,
// as a console line otherwise.
void report_error(const char *text);

// Keeps the screen showing what the surface holds through a long operation (a message, and
// whatever is drawn meanwhile); cheap enough to call after every step of it. The display's
// refresh while the screen is open; nothing otherwise.
using ScreenKeeper = void (*)();
void set_screen_keeper(ScreenKeeper keep);
void keep_screen_shown();

// Moves the console cursor to column 1 of its line and clears that line.
void console_clear_line();
