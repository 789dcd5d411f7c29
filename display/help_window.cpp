#include "display/help_window.h"

#include <cstdio>

#include "display/graphics.h"
#include "display/graticule.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"

namespace {

// The window runs from the graticule's top row to its bottom row, right of it.
constexpr int BEGX = HELP_WINDOW_LEFT;
constexpr int BEGY = 50;
constexpr int ENDY = 370;

// A piece of the help file holds at most this many characters, its line end included.
constexpr int PIECE_CHARS = 78;
// Help file text starts this far below the interior's top.
constexpr int FILE_TOP = 20;

// The first row is placed at the start row of its mode; its extra is unused.
constexpr int NORMAL_START = 10;
constexpr int ADC_START = 15;

// With the additions on, the command page says where theirs is: under the window, in the
// label row beyond the stretch the sweep clears and labels.
constexpr const char *ADDITIONS_HINT = "F11: additions";
constexpr int HINT_LEFT = LABEL_XEND + 4;

// Which page the window shows, if any.
enum class Page { none, help, additions };
Page shown_page = Page::none;

void draw_table(const HelpRow *rows, int count, int start, int l) {
    int y = start;
    for (int i = 0; i < count; i++) {
        if (i > 0) y += l + rows[i].extra;
        outtextxy(0, y, rows[i].text);
    }
}

// Takes the line end (LF or CR LF) that directly follows a full piece; a lone CR there is
// dropped as everywhere else.
void take_line_end(FILE *f) {
    const int next = getc(f);
    if (next == '\r') {
        const int after = getc(f);
        if (after != '\n' && after != EOF) ungetc(after, f);
    } else if (next != '\n' && next != EOF) {
        ungetc(next, f);
    }
}

// Reads the next piece of a line: at most PIECE_CHARS characters, where a line end (LF or
// CR LF) counts as one and ends the piece. str gets the piece's text without its line end;
// a lone CR is dropped and a NUL shows as a blank, so neither hides the rest of the line.
// A full piece directly followed by its line end takes that line end too, so a line of
// exactly the piece length shows no empty row behind it. Returns false at the end of file.
bool read_piece(FILE *f, char (&str)[PIECE_CHARS + 1], ReadBudget *budget) {
    const int len = read_string_piece(f, str, PIECE_CHARS, budget);
    if (len < 0) return false;
    for (int i = 0; i < len; i++)
        if (str[i] == '\0') str[i] = ' ';
    if (len == PIECE_CHARS) take_line_end(f);
    return true;
}

void draw_file(FILE *f, int l, int last_row) {
    char str[PIECE_CHARS + 1];
    // A line that never ends (a device, a file of CRs) ends the page where it began.
    ReadBudget budget = {MAX_HELP_FILE_BYTES};
    // Pieces below the window would be clipped away, so reading stops there.
    for (int y = FILE_TOP; y <= last_row && read_piece(f, str, &budget); y += l) {
        moveto(0, y);
        outtext(str);
    }
}

// Opens the window's frame and clears its interior; drawing is then relative to it.
void open_frame() {
    setcolor(GREEN);
    rectangle(BEGX, BEGY, getmaxx(), ENDY);
    setviewport(BEGX + 1, BEGY + 1, getmaxx() - 1, ENDY - 1, 1);
    clearviewport();
    setcolor(LIGHTGRAY);
}

void close_window() {
    setcolor(GREEN);
    setviewport(BEGX, BEGY, getmaxx(), ENDY, 1);
    clearviewport();
    shown_page = Page::none;
}

// Shows the hint while the command page is open, and takes it away otherwise.
void update_hint() {
    if (settings.classic) return;
    clear_box(LABEL_XEND + 1, LABEL_ROW, getmaxx(), LABEL_YEND);
    if (shown_page != Page::help) return;
    setcolor(LIGHTGRAY);
    outtextxy(HINT_LEFT, LABEL_ROW, ADDITIONS_HINT);
}

} // namespace

void help(const HelpRow *rows, int count) {
    int l = textheight("W") * 4 / 3;
    if (shown_page == Page::help) {
        close_window();
    } else {
        shown_page = Page::help;
        open_frame();
        FILE *helpf = fopen(HELP_FNAME, "r");
        if (helpf) {
            draw_file(helpf, l, ENDY - 1 - (BEGY + 1));
            fclose(helpf);
        } else {
            draw_table(rows, count, settings.ADC_mode ? ADC_START : NORMAL_START, l);
        }
    }
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    update_hint();
}

void additions_help(const HelpRow *rows, int count) {
    if (shown_page == Page::additions) {
        close_window();
    } else {
        shown_page = Page::additions;
        open_frame();
        draw_table(rows, count, NORMAL_START, textheight("W") * 4 / 3);
    }
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    update_hint();
}

bool help_shown() {
    return shown_page != Page::none;
}
