#include "display/graticule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/graphics.h"
#include "setup/settings.h"

double next_decade_marker;
double next_subdecade_marker;

namespace {

constexpr int SUBDECADE_STEPS = 9;

// A column under the bandwidth panel: it is rebuilt below the panel only.
bool panel_column(int x) {
    return settings.do_BW && x > BW_PANEL_LEFT_POINT;
}

int column_top(int x) {
    return panel_column(x) ? BW_PANEL_BOTTOM : CRT_TOP;
}

// A column's rebuild draws the same pixels every time while the settings it depends on stay
// the same: a pattern, numbered here. Once rebuilt whole, the column need only be rebuilt
// where anything has been drawn on it since, and only while its pattern stays the same.
constexpr int NO_PATTERN = -1;
constexpr int COLUMNS = LAST_POINT + 1; // the sweep's points, one column each
int column_pattern[COLUMNS];
bool column_pattern_known = false;

RowRun overlay[COLUMNS][OVERLAY_RUNS];
int overlay_colour = BLACK;
bool dotted[COLUMNS];
int dotted_colour = BLACK;
// The dotted line leaves out every row a multiple of this from the top: the grid's lines
// and dots all stand on such rows.
constexpr int DOT_PITCH = 4;
static_assert(CRT_TICK_STEP % DOT_PITCH == 0 && CRT_DIV % DOT_PITCH == 0);

// The overlay's first row in column x: below the bandwidth panel where it stands.
int overlay_top(int x) {
    return settings.do_BW && x >= BW_PANEL_LEFT_POINT ? BW_PANEL_BOTTOM + 1 : CRT_TOP;
}

void draw_overlay(int x) {
    if (x < 0 || x >= COLUMNS) return;
    const int c = CRT_LEFT + x;
    int was = -1;
    if (dotted[x]) {
        const int top = overlay_top(x);
        for (int y = top; y < CRT_BOTTOM; y++)
            if ((y - CRT_TOP) % DOT_PITCH != 0) putpixel(c, y, dotted_colour);
    }
    for (const RowRun &run : overlay[x]) {
        const int top = std::max(run.top, overlay_top(x));
        if (top > run.bottom) continue;
        if (was < 0) was = getcolor();
        setcolor(overlay_colour);
        line(c, top, c, run.bottom);
    }
    if (was >= 0) setcolor(was);
}

bool overlay_covers(int x, int y) {
    if (x < 0 || x >= COLUMNS || y < overlay_top(x)) return false;
    for (const RowRun &run : overlay[x])
        if (y >= run.top && y <= run.bottom) return true;
    return false;
}

enum PatternKind { LINEAR = 0, LOG_SUBDECADE = 1, LOG_PLAIN = 2 };

int pattern_of(PatternKind kind) {
    // Wide dots reach into the column on the left, which is rebuilt before: a partial
    // rebuild would not draw them again where that rebuild has erased them.
    if (settings.wide_dots) return NO_PATTERN;
    return kind * 4 + (settings.do_BW ? 2 : 0) + (settings.logsweep ? 1 : 0);
}

// Rebuilds column x with draw(x): in part when its pattern is that of its last rebuild,
// where something has been drawn on it since; else whole.
void rebuild_column(int x, int pattern, void (*draw)(int x)) {
    if (x < 0 || x >= COLUMNS) {
        draw(x);
        return;
    }
    if (!column_pattern_known) {
        for (int &p : column_pattern)
            p = NO_PATTERN;
        column_pattern_known = true;
    }
    const int c = CRT_LEFT + x;
    if (pattern != NO_PATTERN && column_pattern[x] == pattern) {
        int top = 0, bottom = 0;
        // A column's rebuild draws on the graticule's rows only; what was drawn below it
        // (labels, status line) stays as the rebuild would leave it.
        if (gr_column_dirt(c, &top, &bottom) && top <= CRT_BOTTOM && bottom >= CRT_TOP) {
            gr_limit_rows(std::max(top, CRT_TOP), std::min(bottom, CRT_BOTTOM));
            draw(x);
            draw_overlay(x);
            gr_unlimit_rows();
        }
    } else {
        draw(x);
        draw_overlay(x);
    }
    column_pattern[x] = pattern;
    gr_column_claim(c);
}

} // namespace

void set_column_overlay(int x, const RowRun (&runs)[OVERLAY_RUNS]) {
    if (x < 0 || x >= COLUMNS) return;
    bool changed = false;
    for (int k = 0; k < OVERLAY_RUNS; k++) {
        changed =
            changed || runs[k].top != overlay[x][k].top || runs[k].bottom != overlay[x][k].bottom;
        overlay[x][k] = runs[k];
    }
    if (changed && column_pattern_known) column_pattern[x] = NO_PATTERN;
}

void set_overlay_colour(int colour) {
    overlay_colour = colour;
}

void set_column_dotted(int x, bool on) {
    if (x < 0 || x >= COLUMNS || dotted[x] == on) return;
    dotted[x] = on;
    if (column_pattern_known) column_pattern[x] = NO_PATTERN;
}

void set_dotted_colour(int colour) {
    dotted_colour = colour;
}

void draw_column_overlay(int x) {
    draw_overlay(x);
}

void draw_crt() {
    setcolor(GREEN);
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y += CRT_DIV)
        line(CRT_LEFT, y, CRT_RIGHT, y);
    for (int x = CRT_LEFT; x <= CRT_RIGHT; x += CRT_DIV)
        line(x, CRT_TOP, x, CRT_BOTTOM);
    for (int x = CRT_LEFT; x <= CRT_RIGHT; x += CRT_TICK_STEP)
        line(x, Y_MIDLO, x, Y_MIDHI);
    for (int y = CRT_TOP; y <= CRT_BOTTOM; y += CRT_TICK_STEP)
        line(X_MIDLO, y, X_MIDHI, y);
}

void full_line(int x) {
    const int c = CRT_LEFT + x;
    setcolor(GREEN);
    // The right edge is the panel's right side and stays solid over the whole height.
    if (panel_column(x) && x != LAST_POINT) {
        line(c, BW_PANEL_BOTTOM, c, CRT_BOTTOM);
        putpixel(c, CRT_TOP, GREEN);
    } else {
        line(c, CRT_TOP, c, CRT_BOTTOM);
    }
}

void erase_line(int x) {
    const int c = CRT_LEFT + x;
    setcolor(BLACK);
    line(c, column_top(x), c, CRT_BOTTOM);
    putpixel(c, CRT_TOP, GREEN);
    setcolor(GREEN);
    // In the logarithmic rule the panel's left side is no division line; keep it solid.
    if (settings.do_BW && settings.logsweep && x == BW_PANEL_LEFT_POINT) {
        const int side = CRT_LEFT + BW_PANEL_LEFT_POINT;
        line(side, CRT_TOP, side, BW_PANEL_BOTTOM);
    }
}

void hor_lines(int x) {
    const int c = CRT_LEFT + x;
    const int top = column_top(x);
    for (int y = CRT_BOTTOM; y >= top; y -= CRT_DIV)
        putpixel(c, y, GREEN);
}

void y_subgraticules(int x) {
    const int c = CRT_LEFT + x;
    setcolor(GREEN);
    for (int y = column_top(x); y <= CRT_BOTTOM; y += CRT_TICK_STEP) {
        if (!settings.wide_dots) {
            putpixel(c, y, GREEN);
            continue;
        }
        // The dot reaches into the column on the left, rebuilt before: the overlay stays
        // over it there as it does in the dot's own column.
        const bool keep = overlay_covers(x - 1, y) && getpixel(c - 1, y) == overlay_colour;
        line(c - 1, y, c, y);
        if (keep) putpixel(c - 1, y, overlay_colour);
    }
}

void x_subgraticules(int x) {
    const int c = CRT_LEFT + x;
    setcolor(GREEN);
    line(c, Y_MIDLO, c, Y_MIDHI);
}

namespace {

void draw_crt_column(int x) {
    // A solid line covers the old trace pixels of its column: no erase needed.
    if (x % CRT_DIV == 0) {
        full_line(x);
        return;
    }
    erase_line(x);
    if (x % CRT_TICK_STEP == 0) x_subgraticules(x);
    const int mid_point = X_MID - CRT_LEFT;
    const int tick_half = X_MIDHI - X_MID;
    if (x >= mid_point - tick_half && x <= mid_point + tick_half)
        y_subgraticules(x);
    else
        hor_lines(x);
}

void draw_subdecade_column(int x) {
    erase_line(x);
    y_subgraticules(x);
    if (x == 0 || x == LAST_POINT) full_line(x);
}

void draw_plain_log_column(int x) {
    erase_line(x);
    hor_lines(x);
    if (x == 0 || x == LAST_POINT) full_line(x);
}

} // namespace

void restore_crt(int x) {
    rebuild_column(x, pattern_of(LINEAR), draw_crt_column);
}

void restore_log_crt(int x, double f) {
    if (f >= next_decade_marker) {
        print_label(x, next_decade_marker);
        next_subdecade_marker = next_subdecade_f(next_decade_marker);
        next_decade_marker = next_decade_f(next_decade_marker);
        full_line(x);
        if (x == 0 || x == LAST_POINT) full_line(x);
        draw_overlay(x);
        // The decade line's label is drawn outside the column: the pattern is not kept.
        if (x >= 0 && x < COLUMNS) column_pattern[x] = NO_PATTERN;
    } else if (f >= next_subdecade_marker) {
        next_subdecade_marker = next_subdecade_f(next_subdecade_marker);
        rebuild_column(x, pattern_of(LOG_SUBDECADE), draw_subdecade_column);
    } else {
        rebuild_column(x, pattern_of(LOG_PLAIN), draw_plain_log_column);
    }
}

double next_decade_f(double f) {
    const double current_decade_f = std::pow(10.0, std::floor(std::log10(f)));
    return 10.0 * current_decade_f;
}

double next_subdecade_f(double f) {
    const double current_decade = std::pow(10.0, std::floor(std::log10(f)));
    for (int i = SUBDECADE_STEPS; i >= 0; i--) {
        if (f >= i * current_decade) return (i + 1) * current_decade;
    }
    // Only a frequency at or below zero (no logarithm) gets here; the result is not used.
    return current_decade;
}

void clear_labels() {
    setviewport(LABEL_XBEG, LABEL_ROW, LABEL_XEND, LABEL_YEND, 1);
    clearviewport();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

void label_text(char *buf, size_t size, double f) {
    if (f < 1)
        snprintf(buf, size, "%3.0lfHz", f * 1000);
    else if (f >= 1000)
        snprintf(buf, size, "%3.0lfMHz", f / 1000);
    else
        snprintf(buf, size, "%3.0lfkHz", f);
}

void print_label(int x, double f) {
    char buf[LABEL_BUF];
    label_text(buf, sizeof buf, f);
    setcolor(CYAN);
    outtextxy(label_x(x), LABEL_ROW, buf);
}
