// The linear sweep and the per-point results of the latest pass.
#pragma once

#include "display/axis_values.h"
#include "sweep/limit_mask.h"
#include "sweep/markers.h"
#include "sweep/trace.h"

extern double trace_f[SWEEP_POINTS]; // kHz
extern double trace_r[SWEEP_POINTS]; // level / 100, or a marker below -98.99
extern int first_scan[SWEEP_POINTS];
extern int sum_scan[SWEEP_POINTS];
extern int scan_no;

constexpr double NOT_MEASURED = -99.99;
constexpr double OUT_OF_BAND = -99.0;
// A value of trace_r at or below this is one of the marks above, not a reading.
constexpr double NO_READING = -98.99;
inline bool has_reading(int p) {
    return trace_r[p] > NO_READING;
}

void sweep(int points);

// Takes the waiting keys that only change the view (the markers): they do not end a pass.
// Returns false when a key for a command waits, which ends the pass. Put in place by the
// program's start-up; without one every key ends the pass.
extern bool (*view_key_handler)();
// Serves the remote clients where the sweep tests for a key: true when what they asked for
// ends the pass (a change, or a hold after a complete pass). Put in place by start-up when
// the remote server runs; it answers from memory at most points and makes no system call
// there.
extern bool (*remote_handler)();
// A key is waiting that ends the pass (view keys are taken on the way), or the remote
// clients end it.
bool pass_interrupted();

// The two halves of a sweep call, for callers that run a given number of passes (the
// benchmarks); sweep() is the start followed by passes until a key is waiting.
// The start of a call returns the frequency step between neighbouring points.
double lin_sweep_begin(int points);
// One pass; true when it ran to its last point without a key arriving.
bool lin_sweep_pass(int points, double freq_incr);

// Shared with the logarithmic sweep.
// The point count actually swept: at least 1, at most SWEEP_POINTS.
int sweep_point_count(int points);
// Sets the generator to freq and throws away the readings that let it and the detector
// settle after the jump back to the start of a pass.
void settle_generator(double freq);
// True when freq lies outside the band limits and is not measured.
bool out_of_band(double freq);

// Where the live trace of a pass has got to: the last point drawn, its level and its row.
struct TracePen {
    int x;
    int level;
    int y;
};
// Point i lies outside the band limits: it is marked so and the trace breaks off there.
void plot_out_of_band(TracePen *pen, int i);
// Draws the trace on to point i at level.
void plot_level(TracePen *pen, int i, int level);
// Point i is drawn (measured: read in this pass, not held over a skip): what the additions
// draw there. One load and a branch each where there is nothing to do.
inline void point_drawn(int i, bool measured) {
    mask_point_done(i, measured);
    markers_point_done(i);
}
// Ends a pass: the analysis panel, the waiting trace stores (only when the pass completed
// and keep_stores is set) and the keyboard's pass end. Returns complete.
bool finish_pass(bool complete, bool keep_stores);
// The start of a sweep call on grid: the label row, the markers and the pass rate.
void begin_sweep_call(const SweepGrid &grid, int points);
