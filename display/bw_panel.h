// The bandwidth and LC analysis panel.
#pragma once

// The panel's rectangle: the inside of the graticule's top right block.
constexpr int BW_LEFT = 301;
constexpr int BW_TOP = 51;
constexpr int BW_RIGHT = 459;
constexpr int BW_BOTTOM = 129;

// The left column of the panel's text.
constexpr int BW_BEGLINE = 305;

constexpr int BW_MAX_LINES = 5;
constexpr int BW_LINE_BUF = 80;

// One line of the panel: its top row on the screen and its text.
struct BwLine {
    int y;
    char text[BW_LINE_BUF];
};

// Analyses a pass of points (frequencies f in kHz, levels r in dB, as the sweep keeps them
// in trace_f and trace_r) as show_BW() does and fills lines with what it would draw.
// Returns the number of lines (0 when there is no result).
int format_BW(BwLine lines[BW_MAX_LINES], const double *f, const double *r, int points);

void clear_BW();
void show_BW(const double *f, const double *r, int points);
