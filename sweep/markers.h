// Markers on the live trace: up to four, each kept at a frequency, read out with the level
// of the latest reading at its point. An addition: with classic=1 none is ever placed.
#pragma once

#include <cstdint>

#include "display/axis_values.h"
#include "sweep/trace.h"

constexpr int MARKER_COUNT = 4;

struct Marker {
    bool on;
    double f;         // kHz; kept when the span or centre changes
    int point;        // its point in the current sweep, or OFF_SCREEN
    bool tracks_peak; // put on the highest reading by Home: follows it every complete pass
};
constexpr int OFF_SCREEN = -1;

extern Marker markers[MARKER_COUNT];
extern int active_marker;  // the marker the keys move, or -1 when none is on
extern bool delta_readout; // markers 2-4 read out relative to marker 1
// Bit m is set at the point after which the sweep redraws marker m's symbol: the point
// past the last column the symbol covers, so the rebuilt columns do not wipe it.
extern uint8_t marker_redraw_after[SWEEP_POINTS];

// The markers as an observer of the passes (sweep_pass.h): they read the pass they are
// told of at the start of its sweep call.
struct SweepPass;
// A sweep call begins on the pass's grid: the markers find their points from their
// frequencies.
void markers_sweep_begun(const SweepPass &pass);
// Redraws the symbols due after point i.
void markers_redraw(int i);
// The sweep has drawn point i: redraws the symbols due there. Costs one load where none is.
inline void markers_point_done(const SweepPass &, int i, bool) {
    if (marker_redraw_after[i] != 0) markers_redraw(i);
}
// The end of a pass: a marker tracking the peak moves to it when the pass completed.
void markers_pass_ended(const SweepPass &pass);

// The keys and the mouse. Each redraws what it changed at once.
void marker_add_or_next();            // a new marker at the centre point, or the next one
void marker_remove();                 // the active marker
void marker_move(int points);         // the active marker, points to the right (< 0: left)
void marker_to_extreme(bool highest); // the active (or a first) marker to the highest/lowest
void marker_at_column(int screen_x);  // the active (or a first) marker at a screen column
void toggle_delta_readout();
// The search band (band_search): while it is on and markers 1 and 2 are both on, Home, End
// and the peak tracking search only the points from marker 1's to marker 2's, both
// included, in whichever order they stand; a marker off the screen bounds it at the edge on
// its side. The band follows the two markers as they move, and is drawn as a dotted line
// at each. The key turns band_search on or off.
bool search_band_in_force();
void toggle_search_band();
// Marker m by number (remote control): made active, switched on at the centre point when it
// was off; off and no longer active; put at the point nearest f (kHz), or kept at f off-screen.
void marker_select(int m);
void marker_off(int m);
void marker_at_frequency(int m, double f);
// The frequency marker m reads (kHz): that of its point, or the one it keeps off-screen.
double marker_frequency(int m);

// Marker m's readout: the frequency of its point (or the difference to marker 1's in the
// delta readout) and level, or what stands in for the level (off-screen, out of band, not
// read yet). Each line holds READOUT_LINE bytes.
constexpr int READOUT_LINE = 40;
void marker_readout(int m, char *freq_line, char *level_line);

// The readouts of all markers (beside the graticule, or the active one below it while a
// help page is shown). Without force they are redrawn only when their text changed.
void draw_marker_readouts(bool force);
// Every marker off (tests, and classic).
void markers_clear();
