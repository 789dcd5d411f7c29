// Graphic text cell by cell, the message line and line input.
#pragma once

#include "display/font.h"

// The message box.
constexpr int MSG_XBEG = 60;
constexpr int MSG_YBEG = 430;
constexpr int MSG_XEND = 460;
constexpr int MSG_TEXT_MARGIN = 5; // from the box interior's left edge to the text
// Characters one row of the message box holds.
constexpr int MSG_ROW_CHARS = (MSG_XEND - MSG_XBEG - 1 - MSG_TEXT_MARGIN) / FONT_CELL;

void gr_putch(int *x, int *y, int c);
void gr_puts(int *x, int *y, const char *s);
// Shows mesg in the message box; a line break in it starts a second row. An empty mesg
// removes the box.
int gr_mesg(const char *mesg);
// s[0] is the capacity: at most capacity - 1 characters are taken; with the additions only
// Enter or Escape ends the input, in the classic key set a full buffer ends it too. On return s[1] holds the count and s + 2 the text. Returns
// GETS_ESCAPED when Escape ended the input (the text is then empty), else 0.
constexpr int GETS_ESCAPED = 1;
int gr_gets(char *s, const char *prompt);

// Shows text on the message line for ms milliseconds, then removes it (0: it stays): the
// message line of setup/messages.h while the screen is open.
void timed_message(const char *text, int ms);
