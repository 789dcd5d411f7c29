#include "sweep/markers.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/extreme_search.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/help_window.h"
#include "display/params_header.h"
#include "display/status_line.h"
#include "display/text_output.h"
#include "measure/level.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/pass_hold.h"
#include "sweep/sweep_pass.h"

Marker markers[MARKER_COUNT];
int active_marker = -1;
bool delta_readout = false;
uint8_t marker_redraw_after[SWEEP_POINTS];

namespace {

constexpr int CENTRE_POINT = SWEEP_POINTS / 2;
constexpr int LAST = SWEEP_POINTS - 1;
constexpr int MARKER_COLOURS[MARKER_COUNT] = {12, 13, 11, 15}; // light red, magenta, cyan, white

// The symbol: a small triangle pointing at the trace, and the marker's number beyond it.
constexpr int SYMBOL_LEFT = 3;  // columns left of the point
constexpr int SYMBOL_RIGHT = 4; // columns right of it (the digit is 8 wide)
constexpr int TIP_GAP = 3;      // rows between the trace and the triangle's tip
constexpr int TRIANGLE_ROWS = 4;
constexpr int DIGIT_GAP = 2;
constexpr int DIGIT_SIZE = 8;
constexpr int SYMBOL_REACH = TIP_GAP + TRIANGLE_ROWS + DIGIT_GAP + DIGIT_SIZE;
// The numbers of markers on one point stand one beyond the other, the lowest nearest the
// trace, so that each stays readable.
constexpr int STACK_PITCH = DIGIT_SIZE + 1;

// The readouts: beside the graticule while no help page is shown there, else the active
// marker's alone in the band below the centre/span line.
constexpr int READOUT_LEFT = CRT_RIGHT + 4;
constexpr int READOUT_TOP = CRT_TOP + 4;
constexpr int READOUT_PITCH = 10;
constexpr int READOUT_GAP = 6;
constexpr int BAND_LEFT = CRT_LEFT;
constexpr int BAND_ROW = 402;
constexpr int READOUT_LINES = 2 * MARKER_COUNT + 1;
// Levels and frequencies change every pass; a person reads no more than this often.
constexpr auto READOUT_INTERVAL = std::chrono::milliseconds(100);
// The search band's edges on the graticule: no trace, mark or marker draws in light blue.
constexpr int SEARCH_BAND_COLOUR = 9;
constexpr int BAND_MARKERS = 2; // markers 1 and 2 bound it

SweepGrid grid{false, 0, 0};
// The pass the markers read: the one whose sweep call began last.
const SweepPass *marked = &sweep_pass();
// Where each marker's symbol was drawn (point, or OFF_SCREEN), so a move can take it away.
int drawn_at[MARKER_COUNT] = {OFF_SCREEN, OFF_SCREEN, OFF_SCREEN, OFF_SCREEN};
char shown_lines[READOUT_LINES][READOUT_LINE];
bool shown_in_band = false;
std::chrono::steady_clock::time_point last_readout{};
// The search band's edges as the graticule shows them (points, or OFF_SCREEN), and whether
// the status line says it is in force.
int band_edges_shown[BAND_MARKERS] = {OFF_SCREEN, OFF_SCREEN};
bool band_in_status = false;

// Where f lies on the grid, in points: between them, or beyond 0 ... LAST off the screen;
// below 0 where no point of the sweep could hold it.
double position_of(double f) {
    if (grid.log) {
        if (!(f > 0) || !(grid.start > 0) || !(grid.step > 1)) return -1;
        return std::log(f / grid.start) / std::log(grid.step);
    }
    if (grid.step == 0) return f == grid.start ? 0 : (f > grid.start ? HUGE_VAL : -HUGE_VAL);
    return (f - grid.start) / grid.step;
}

int point_of(double f) {
    const double p = std::floor(position_of(f) + 0.5);
    return p >= 0 && p <= LAST ? static_cast<int>(p) : OFF_SCREEN;
}

bool reading_at(int p) {
    return p != OFF_SCREEN && has_reading(*marked, p);
}

int level_at(int p) {
    const double *trace_r = marked->trace_r;
    return static_cast<int>(std::lround(trace_r[p] * HUNDREDTHS));
}

int redraw_point(int p) {
    return p + SYMBOL_RIGHT + 1 <= LAST ? p + SYMBOL_RIGHT + 1 : LAST;
}

void schedule() {
    std::memset(marker_redraw_after, 0, sizeof marker_redraw_after);
    for (int m = 0; m < MARKER_COUNT; m++)
        if (markers[m].on && markers[m].point != OFF_SCREEN)
            marker_redraw_after[redraw_point(markers[m].point)] |= 1u << m;
}

// Marker m's place among the markers on point p (0 nearest the trace), and how many they
// are, m counted.
void stack_place(int m, int p, int *rank, int *count) {
    *rank = 0;
    *count = 0;
    for (int o = 0; o < MARKER_COUNT; o++) {
        if (o != m && !(markers[o].on && markers[o].point == p)) continue;
        if (o < m) ++*rank;
        ++*count;
    }
}

// The symbol of marker m at point p: above the trace, or below it where there is no room
// (the top of the graticule, or the bandwidth panel).
void draw_symbol(int m, int p) {
    if (!reading_at(p)) return;
    const int x = CRT_LEFT + p;
    const int y = l2y(level_at(p));
    int rank, count;
    stack_place(m, p, &rank, &count);
    const int panel_bottom = settings.do_BW && x + SYMBOL_RIGHT >= CRT_LEFT + BW_PANEL_LEFT_POINT
                                 ? BW_PANEL_BOTTOM
                                 : CRT_TOP;
    const bool above = y - SYMBOL_REACH - (count - 1) * STACK_PITCH > panel_bottom;
    const int dir = above ? -1 : 1;
    setviewport(CRT_LEFT + 1, CRT_TOP + 1, CRT_RIGHT - 1, CRT_BOTTOM - 1, 1);
    setcolor(MARKER_COLOURS[m]);
    const int vx = x - (CRT_LEFT + 1);
    const int vy = y - (CRT_TOP + 1);
    for (int r = 0; r < TRIANGLE_ROWS; r++) {
        const int row = vy + dir * (TIP_GAP + r);
        line(vx - r, row, vx + r, row);
    }
    const int digit_top = above ? vy - SYMBOL_REACH - rank * STACK_PITCH
                                : vy + TIP_GAP + TRIANGLE_ROWS + DIGIT_GAP + rank * STACK_PITCH;
    // At the graticule's edges the number moves inside, where it can be read.
    const int inner_width = CRT_RIGHT - CRT_LEFT - 1;
    int digit_left = vx - SYMBOL_LEFT;
    if (digit_left < 0) digit_left = 0;
    if (digit_left > inner_width - DIGIT_SIZE) digit_left = inner_width - DIGIT_SIZE;
    char digit[2] = {static_cast<char>('1' + m), '\0'};
    outtextxy(digit_left, digit_top, digit);
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    drawn_at[m] = p;
}

// The shown stored traces, the live trace and the hold trace between points from and to,
// as the last pass drew them.
void redraw_traces(int from, int to) {
    if (settings.do_BW) setviewport(0, 0, getmaxx(), CRT_BOTTOM, 1);
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        if (!trace_mem_on[slot]) continue;
        setcolor(BROWN);
        for (int p = from; p < to; p++) {
            const int a = trace_mem[slot][p], b = trace_mem[slot][p + 1];
            if (a != NO_ROW && b != NO_ROW) line(CRT_LEFT + p, a, CRT_LEFT + p + 1, b);
        }
    }
    setcolor(YELLOW);
    for (int p = from; p < to; p++)
        if (reading_at(p) && reading_at(p + 1))
            line(CRT_LEFT + p, l2y(level_at(p)), CRT_LEFT + p + 1, l2y(level_at(p + 1)));
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    hold_redraw(from, to);
}

// Rebuilds the columns of a symbol at point p, draws the traces there again and every
// symbol still drawn near it.
void rebuild_around(int p) {
    const int from = p - SYMBOL_LEFT > 0 ? p - SYMBOL_LEFT : 0;
    const int to = p + SYMBOL_RIGHT < LAST ? p + SYMBOL_RIGHT : LAST;
    for (int x = from; x <= to; x++) {
        if (grid.log) {
            // The logarithmic rule follows the pass; the next pass restores its lines.
            erase_line(x);
            hor_lines(x);
            if (x == 0 || x == LAST) full_line(x);
            draw_column_overlay(x);
        } else {
            restore_crt(x);
        }
    }
    redraw_traces(from > 0 ? from - 1 : 0, to < LAST ? to + 1 : LAST);
    for (int o = 0; o < MARKER_COUNT; o++)
        if (drawn_at[o] != OFF_SCREEN && drawn_at[o] >= from - SYMBOL_RIGHT - SYMBOL_LEFT &&
            drawn_at[o] <= to + SYMBOL_RIGHT + SYMBOL_LEFT)
            draw_symbol(o, drawn_at[o]);
}

// Takes marker m's symbol off the screen; the markers left on its point close up.
void erase_symbol(int m) {
    const int p = drawn_at[m];
    if (p == OFF_SCREEN) return;
    drawn_at[m] = OFF_SCREEN;
    rebuild_around(p);
}

// Where marker m bounds the search band: at its point, or off the screen before the first
// point or beyond the last, on its frequency's side.
int band_end(int m) {
    const Marker &mk = markers[m];
    if (mk.point != OFF_SCREEN) return mk.point;
    return position_of(mk.f) > 0 ? SWEEP_POINTS : -1;
}

// The point of the highest or lowest reading (within the search band while it is in
// force), or OFF_SCREEN when there is none.
int extreme_reading(bool highest) {
    const Extreme which = highest ? Extreme::highest : Extreme::lowest;
    const int p = search_band_in_force() ? extreme_point_between(marked->trace_r, SWEEP_POINTS,
                                                                 band_end(0), band_end(1), which)
                                         : extreme_point(marked->trace_r, SWEEP_POINTS, which);
    return p >= 0 ? p : OFF_SCREEN;
}

bool shown_edge(int p) {
    return p != OFF_SCREEN && (p == band_edges_shown[0] || p == band_edges_shown[1]);
}

// The search band's edges on the graticule (dotted lines at the points of markers 1 and 2)
// and its word on the status line, as the markers stand now. With redraw the columns of
// edges that came or went are rebuilt at once; without, the sweep's pass rebuilds them.
void show_search_band(bool redraw) {
    const bool on = search_band_in_force();
    int edges[BAND_MARKERS];
    for (int m = 0; m < BAND_MARKERS; m++)
        edges[m] = on ? markers[m].point : OFF_SCREEN;
    int changed[2 * BAND_MARKERS];
    int n = 0;
    set_dotted_colour(SEARCH_BAND_COLOUR);
    for (int k = 0; k < BAND_MARKERS; k++) {
        const int p = band_edges_shown[k];
        if (p == OFF_SCREEN || p == edges[0] || p == edges[1]) continue;
        set_column_dotted(p, false);
        changed[n++] = p;
    }
    for (int k = 0; k < BAND_MARKERS; k++) {
        const int p = edges[k];
        if (p == OFF_SCREEN || shown_edge(p) || (k > 0 && p == edges[0])) continue;
        set_column_dotted(p, true);
        changed[n++] = p;
    }
    for (int k = 0; k < BAND_MARKERS; k++)
        band_edges_shown[k] = edges[k];
    if (redraw)
        for (int k = 0; k < n; k++)
            rebuild_around(changed[k]);
    if (on != band_in_status) {
        band_in_status = on;
        status_set_band(on);
    }
}

void place(int m, int p) {
    markers[m].point = p;
    markers[m].f = grid_frequency(grid, p);
    erase_symbol(m);
    // The markers already on p make room for m's number.
    for (int o = 0; o < MARKER_COUNT; o++) {
        if (o != m && drawn_at[o] == p) {
            rebuild_around(p);
            break;
        }
    }
    schedule();
    draw_symbol(m, p);
    show_search_band(true);
}

int first_free() {
    for (int m = 0; m < MARKER_COUNT; m++)
        if (!markers[m].on) return m;
    return -1;
}

// The active marker, or a new first one at the centre when none is on.
int active_or_new() {
    if (active_marker >= 0) return active_marker;
    const int m = first_free();
    markers[m] = {true, grid_frequency(grid, CENTRE_POINT), CENTRE_POINT, false};
    active_marker = m;
    return m;
}

// The frequency a marker reads: that of its point, whose level it reads (a centre moved by
// part of a step puts the point up to half a step from the frequency kept); off-screen the
// frequency kept.
double shown_frequency(const Marker &mk) {
    return mk.point != OFF_SCREEN ? grid_frequency(grid, mk.point) : mk.f;
}

// Point p lies outside the band limits: so marked by the sweep, or not read and outside
// them (the linear sweep marks no unread first point; the logarithmic one reads it).
bool outside_band(int p) {
    const double *trace_r = marked->trace_r;
    if (trace_r[p] == OUT_OF_BAND) return true;
    return (!grid.log || p > 0) && !has_reading(*marked, p) && out_of_band(grid_frequency(grid, p));
}

// A level of the readout: dBm, dB relative to the memory a normalised pass is shown
// against, or mV in ADC mode (where a level is in millivolts).
void format_level(char *out, size_t size, double level, bool delta) {
    if (settings.ADC_mode)
        std::snprintf(out, size, delta ? "  d%+9.0f mV" : "   %9.0f mV", level * HUNDREDTHS);
    else if (delta || marked->settings.normalize != 0)
        std::snprintf(out, size, delta ? "  d%+9.2f dB" : "   %9.2f dB", level);
    else
        std::snprintf(out, size, "   %9.2f dBm", level);
}

} // namespace

void marker_readout(int m, char *freq_line, char *level_line) {
    const double *trace_r = marked->trace_r;
    const Marker &mk = markers[m];
    const char tag = m == active_marker ? '>' : ' ';
    const bool delta = delta_readout && m > 0 && markers[0].on;
    // freq_s keeps the columns of the readouts aligned; the sign goes in front of it.
    const double f =
        delta ? shown_frequency(mk) - shown_frequency(markers[0]) : shown_frequency(mk);
    const char sign = f < 0 ? '-' : (delta ? '+' : ' ');
    std::snprintf(freq_line, READOUT_LINE, "%d%c%s%c%s", m + 1, tag, delta ? "d" : "", sign,
                  freq_s(std::fabs(f)));
    if (mk.point == OFF_SCREEN) {
        std::snprintf(level_line, READOUT_LINE, "   off-screen");
    } else if (outside_band(mk.point)) {
        std::snprintf(level_line, READOUT_LINE, "   out of band");
    } else if (!reading_at(mk.point)) {
        std::snprintf(level_line, READOUT_LINE, "   not read yet");
    } else if (delta && reading_at(markers[0].point)) {
        format_level(level_line, READOUT_LINE, trace_r[mk.point] - trace_r[markers[0].point], true);
    } else {
        format_level(level_line, READOUT_LINE, trace_r[mk.point], false);
    }
    if (mk.tracks_peak) std::strncat(level_line, " pk", READOUT_LINE - std::strlen(level_line) - 1);
}

void markers_clear() {
    for (Marker &mk : markers)
        mk = {false, 0, OFF_SCREEN, false};
    for (int &p : drawn_at)
        p = OFF_SCREEN;
    for (int &p : band_edges_shown) {
        set_column_dotted(p, false);
        p = OFF_SCREEN;
    }
    if (band_in_status) status_set_band(false);
    band_in_status = false;
    active_marker = -1;
    delta_readout = false;
    std::memset(marker_redraw_after, 0, sizeof marker_redraw_after);
}

void markers_sweep_begun(const SweepPass &pass) {
    marked = &pass;
    grid = pass.grid;
    for (Marker &mk : markers)
        if (mk.on) mk.point = point_of(mk.f);
    schedule();
    show_search_band(false);
}

void markers_redraw(int i) {
    const uint8_t due = marker_redraw_after[i];
    for (int m = 0; m < MARKER_COUNT; m++)
        if (due & (1u << m)) draw_symbol(m, markers[m].point);
}

void markers_pass_ended(const SweepPass &pass) {
    if (active_marker < 0) return;
    bool moved = false;
    if (pass.complete) {
        for (int m = 0; m < MARKER_COUNT; m++) {
            if (!markers[m].on || !markers[m].tracks_peak) continue;
            const int p = extreme_reading(true);
            if (p != OFF_SCREEN && p != markers[m].point) {
                place(m, p);
                moved = true;
            }
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (moved || now - last_readout >= READOUT_INTERVAL) draw_marker_readouts(false);
}

void marker_add_or_next() {
    const int m = first_free();
    if (m < 0) {
        // All four are on: the next one becomes active.
        active_marker = (active_marker + 1) % MARKER_COUNT;
    } else {
        markers[m] = {true, grid_frequency(grid, CENTRE_POINT), OFF_SCREEN, false};
        active_marker = m;
        place(m, CENTRE_POINT);
    }
    draw_marker_readouts(true);
}

void marker_remove() {
    if (active_marker < 0) return;
    const int m = active_marker;
    markers[m] = {false, 0, OFF_SCREEN, false};
    erase_symbol(m);
    active_marker = -1;
    for (int k = 1; k <= MARKER_COUNT && active_marker < 0; k++) {
        const int o = (m + MARKER_COUNT - k) % MARKER_COUNT;
        if (markers[o].on) active_marker = o;
    }
    schedule();
    show_search_band(true);
    draw_marker_readouts(true);
}

void marker_move(int points) {
    if (active_marker < 0) return;
    Marker &mk = markers[active_marker];
    // One off-screen comes in at the edge it left by.
    int p = mk.point;
    if (p == OFF_SCREEN)
        p = grid_frequency(grid, 0) < mk.f ? LAST : 0;
    else
        p += points;
    if (p < 0) p = 0;
    if (p > LAST) p = LAST;
    mk.tracks_peak = false;
    place(active_marker, p);
    draw_marker_readouts(true);
}

void marker_to_extreme(bool highest) {
    const int p = extreme_reading(highest);
    const int m = active_or_new();
    markers[m].tracks_peak = highest;
    if (p != OFF_SCREEN) place(m, p);
    draw_marker_readouts(true);
}

void marker_at_column(int screen_x) {
    if (screen_x < CRT_LEFT || screen_x > CRT_RIGHT) return;
    const int m = active_or_new();
    markers[m].tracks_peak = false;
    place(m, screen_x - CRT_LEFT);
    draw_marker_readouts(true);
}

void toggle_delta_readout() {
    delta_readout = !delta_readout;
    draw_marker_readouts(true);
}

bool search_band_in_force() {
    return settings.band_search != 0 && !settings.classic && markers[0].on && markers[1].on;
}

void toggle_search_band() {
    set_setting(&settings.band_search, settings.band_search != 0 ? 0 : 1);
    show_search_band(true);
}

void marker_select(int m) {
    if (!markers[m].on) {
        markers[m] = {true, grid_frequency(grid, CENTRE_POINT), OFF_SCREEN, false};
        place(m, CENTRE_POINT);
    }
    active_marker = m;
    draw_marker_readouts(true);
}

void marker_off(int m) {
    if (!markers[m].on) return;
    active_marker = m;
    marker_remove();
}

void marker_at_frequency(int m, double f) {
    marker_select(m);
    markers[m].tracks_peak = false;
    const int p = point_of(f);
    if (p != OFF_SCREEN) {
        place(m, p);
    } else {
        erase_symbol(m);
        markers[m].point = OFF_SCREEN;
        markers[m].f = f;
        schedule();
        show_search_band(true);
    }
    draw_marker_readouts(true);
}

double marker_frequency(int m) {
    return shown_frequency(markers[m]);
}

void draw_marker_readouts(bool force) {
    last_readout = std::chrono::steady_clock::now();
    char lines[READOUT_LINES][READOUT_LINE] = {};
    int n = 0;
    const bool in_band = help_shown();
    for (int m = 0; m < MARKER_COUNT; m++) {
        if (!markers[m].on || (in_band && m != active_marker)) continue;
        marker_readout(m, lines[n], lines[n + 1]);
        n += 2;
    }
    // The delta readout is in force only while marker 1 is on.
    if (delta_readout && markers[0].on && !in_band)
        std::snprintf(lines[n++], READOUT_LINE, "delta to 1");
    bool changed = force || in_band != shown_in_band;
    for (int k = 0; k < READOUT_LINES && !changed; k++)
        changed = std::strcmp(lines[k], shown_lines[k]) != 0;
    if (!changed) return;
    std::memcpy(shown_lines, lines, sizeof lines);

    const int th = textheight("W");
    if (in_band || shown_in_band) clear_box(BAND_LEFT, BAND_ROW, CRT_RIGHT, BAND_ROW + th - 1);
    // With a help page shown only the strip left of it is the readouts' own.
    clear_box(READOUT_LEFT, READOUT_TOP, in_band ? HELP_WINDOW_LEFT - 1 : getmaxx(), CRT_BOTTOM);
    shown_in_band = in_band;
    if (in_band) {
        if (n == 0) return;
        char both[2 * READOUT_LINE];
        std::snprintf(both, sizeof both, "%s %s", lines[0], lines[1]);
        setcolor(MARKER_COLOURS[active_marker]);
        outtextxy(BAND_LEFT, BAND_ROW, both);
        return;
    }
    int y = READOUT_TOP;
    int k = 0;
    for (int m = 0; m < MARKER_COUNT; m++) {
        if (!markers[m].on) continue;
        setcolor(MARKER_COLOURS[m]);
        outtextxy(READOUT_LEFT, y, lines[k]);
        outtextxy(READOUT_LEFT, y + READOUT_PITCH, lines[k + 1]);
        y += 2 * READOUT_PITCH + READOUT_GAP;
        k += 2;
    }
    if (k < n) {
        setcolor(LIGHTGRAY);
        outtextxy(READOUT_LEFT, y, lines[k]);
    }
}
