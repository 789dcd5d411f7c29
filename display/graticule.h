// The graticule, drawn whole at start-up and rebuilt column by column during sweeps.
#pragma once

#include <cstddef>

// Screen layout of the graticule (pixels). Sweep point x lies in screen column CRT_LEFT + x.
constexpr int CRT_LEFT = 60;
constexpr int CRT_RIGHT = 460;
constexpr int CRT_TOP = 50;
constexpr int CRT_BOTTOM = 370;
constexpr int CRT_DIV = 40;      // pixels per division, across and down
constexpr int CRT_TICK_STEP = 8; // centre-line ticks and sub-graticule dots
constexpr int X_MID = 260;
constexpr int Y_MID = 210;
constexpr int Y_MIDLO = 208;
constexpr int Y_MIDHI = 212;
constexpr int X_MIDLO = 258;
constexpr int X_MIDHI = 262;

// The bandwidth panel covers the graticule's top right corner while do_BW is set: points
// above BW_PANEL_LEFT_POINT are rebuilt from row BW_PANEL_BOTTOM down only.
constexpr int BW_PANEL_LEFT_POINT = 240;
constexpr int BW_PANEL_BOTTOM = 130;
constexpr int LAST_POINT = 400;

// The frequency label row.
constexpr int LABEL_ROW = 375;
constexpr int LABEL_XBEG = 50;
constexpr int LABEL_XEND = 500;
constexpr int LABEL_YEND = 385;
constexpr int LABEL_LEAD = 10; // a label starts this far left of its line's column
constexpr int LABEL_BUF = 20;

// Where the label of the decade line at point x starts.
constexpr int label_x(int x) {
    return CRT_LEFT - LABEL_LEAD + x;
}

// What a column's rebuild draws over the graticule, under everything drawn after it (the
// limit mask): in each point's column up to OVERLAY_RUNS runs of rows in one colour, never
// where the bandwidth panel stands.
constexpr int OVERLAY_RUNS = 2;
struct RowRun {
    int top = 1;
    int bottom = 0; // no rows while top > bottom
};
// Point x's column shows runs from its next rebuild on. A column whose runs change is then
// rebuilt whole, so that nothing of the old ones stays.
void set_column_overlay(int x, const RowRun (&runs)[OVERLAY_RUNS]);
void set_overlay_colour(int colour);
// Under those runs, a dotted line down the whole of a column (the edges of the markers'
// search band), in a colour of its own. It leaves out the rows the grid draws on, so the
// grid stays whole. Like the runs, from the column's next rebuild on.
void set_column_dotted(int x, bool dotted);
void set_dotted_colour(int colour);
// Draws column x's overlay again over what has just been drawn there, by a rebuild of its
// own outside the sweep's.
void draw_column_overlay(int x);

extern double next_decade_marker;
extern double next_subdecade_marker;

void draw_crt();
void restore_crt(int x);
void restore_log_crt(int x, double f);
void full_line(int x);
void erase_line(int x);
void hor_lines(int x);
void y_subgraticules(int x);
void x_subgraticules(int x);
double next_decade_f(double f);
double next_subdecade_f(double f);
void clear_labels();
// The text of a decade label (leading blanks included), in LABEL_BUF characters.
void label_text(char *buf, size_t size, double f);
void print_label(int x, double f);
