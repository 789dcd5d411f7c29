#include "display/help_window.h"

#include <cstdio>

#include "display/graphics.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"

namespace {

// The window runs from the graticule's top row to its bottom row, right of it.
constexpr int BEGX = 480;
constexpr int BEGY = 50;
constexpr int ENDY = 370;

// A piece of the help file holds at most this many characters, its line end included.
constexpr int PIECE_CHARS = 78;
// Help file text starts this far below the interior's top.
constexpr int FILE_TOP = 20;

struct HelpRow {
    int extra; // space above this row beyond one line pitch
    const char *text;
};

// The first row of each table is placed at its start row; the extra of that row is unused.
constexpr int NORMAL_START = 10;
constexpr HelpRow normal_table[] = {
    {0, " Commands:       "},   {5, " f(frequency[M|H])"},  {0, " s(freq.span[M|H])"},
    {0, " i(freq.step[M|H])"},  {0, " r(ref.level)    "},   {0, " d(dB/div)       "},
    {0, " l(log.decades)  "},   {0, " o(freq. offset)  "},  {0, " m(ext.multiply) "},
    {0, " c(Cpar for LC) "},    {0, " a(ext.attenuator) "}, {0, " e(pre/deemphasis)"},
    {0, " t(screen title) "},   {0, " z:cal, Alt-z:uncal"}, {0, " k(skip 'x' points)"},
    {0, " w(wait states)   "},  {5, "  Trace memory:"},     {0, " F1..F8 : Store"},
    {0, " AltFn  : Clear"},     {0, " CtlFn  : Write"},     {0, " ShftFn : Read"},
    {10, " <>  : frequency "},  {0, " ^v  : span      "},   {0, " +-  : ref.level "},
    {0, " v: toggle ADC mode"}, {0, " b: toggle BW mode"},  {0, " h: hardcopy (.bmp)"},
    {0, " <ESC>: exit     "},   {0, " SPACE : pause   "},
};

constexpr int ADC_START = 15;
constexpr HelpRow adc_table[] = {
    {0, " ADC mode commands: "}, {10, " f(frequency[M|H])"}, {0, " s(freq.span[M|H])"},
    {0, " i(freq.step[M|H])"},   {0, " g(mV/div)       "},   {0, " z(mV offset)    "},
    {0, " l(log.decades)  "},    {0, " o(freq. offset)  "},  {0, " m(ext.multiply) "},
    {0, " t(screen title) "},    {0, " k(skip 'x' points)"}, {0, " w(wait states)   "},
    {10, "  Trace memory:"},     {0, " F1..F8 : Store"},     {0, " AltFn  : Clear"},
    {0, " CtlFn  : Write"},      {0, " ShftFn : Read"},      {10, " <>  : frequency "},
    {0, " ^v  : span      "},    {0, " +-  : ref.volts "},   {0, " v: toggle ADC mode"},
    {0, " h: hardcopy (.bmp)"},  {10, " <ESC>: exit     "},  {0, " SPACE : pause   "},
};

int help_on = 0;

template <int N> void draw_table(const HelpRow (&rows)[N], int start, int l) {
    int y = start;
    for (int i = 0; i < N; i++) {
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
bool read_piece(FILE *f, char (&str)[PIECE_CHARS + 1]) {
    const int len = read_string_piece(f, str, PIECE_CHARS);
    if (len < 0) return false;
    for (int i = 0; i < len; i++)
        if (str[i] == '\0') str[i] = ' ';
    if (len == PIECE_CHARS) take_line_end(f);
    return true;
}

void draw_file(FILE *f, int l, int last_row) {
    char str[PIECE_CHARS + 1];
    // Pieces below the window would be clipped away, so reading stops there.
    for (int y = FILE_TOP; y <= last_row && read_piece(f, str); y += l) {
        moveto(0, y);
        outtext(str);
    }
}

} // namespace

void help() {
    int l = textheight("W") * 4 / 3;
    int endx = getmaxx();
    setcolor(GREEN);
    if (help_on) {
        setviewport(BEGX, BEGY, endx, ENDY, 1);
        clearviewport();
        help_on = 0;
    } else {
        help_on = 1;
        rectangle(BEGX, BEGY, endx, ENDY);
        setviewport(BEGX + 1, BEGY + 1, endx - 1, ENDY - 1, 1);
        clearviewport();
        FILE *helpf = fopen(HELP_FNAME, "r");
        setcolor(LIGHTGRAY);
        if (helpf) {
            draw_file(helpf, l, ENDY - 1 - (BEGY + 1));
            fclose(helpf);
        } else if (ADC_mode) {
            draw_table(adc_table, ADC_START, l);
        } else {
            draw_table(normal_table, NORMAL_START, l);
        }
    }
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}
