// The pass: what one pass of a sweep measured, and the one pass loop that both sweeps run.
// The sweeps own it: the loop fills it point by point and tells its observers at each
// point, at the end of every pass and at the start of every sweep call. Nothing else
// writes it; an observer reads the pass it is told of. The two sweeps differ only in their
// grid and their rule (lin_sweep.h, log_sweep.h).
#pragma once

#include "display/axis_values.h"
#include "display/extreme_search.h"
#include "setup/text_limits.h"
#include "sweep/trace.h"

constexpr double NOT_MEASURED = -99.99;
constexpr double OUT_OF_BAND = -99.0;
// A value of trace_r at or below this is one of the marks above, not a reading (the level
// the extreme search takes readings above).
constexpr double NO_READING = READINGS_ABOVE;

// The settings a pass was measured with, as its readers describe it.
struct PassSettings {
    char title[TITLE_BUF];
    int logsweep;
    double center, decades, span;
    int ADC_mode, linear;
    double refline, dBperdiv, ext_atten, ext_mult, fofs, f_if;
    int skip_points, wait_states, do_sinx, do_gencorr;
    // The trace memory (1 to TRACE_SLOTS) the pass is shown relative to, in dB; 0 when it
    // shows its levels. With the serial of the memory's levels (TraceLevels::serial).
    int normalize;
    unsigned long normalize_serial;
    double emphasis_dB;  // 0 when the emphasis is off
    int filter_analysis; // the filter analysis's mode; FILTER_OFF with classic=1
};

struct SweepPass {
    SweepGrid grid;
    int points;                   // swept in this call: 1 to SWEEP_POINTS
    double grid_f[SWEEP_POINTS];  // kHz: every point's frequency, stepped as the sweep steps
    double trace_f[SWEEP_POINTS]; // kHz, as swept
    double trace_r[SWEEP_POINTS]; // level / 100, or a mark at or below NO_READING
    // The reading as it came, before the transformations below: level / 100, or the same
    // mark as trace_r. Equal to trace_r where no transformation is in force.
    double raw_r[SWEEP_POINTS];
    int rows[SWEEP_POINTS]; // the live trace's row at each measured point, or NO_ROW
    // The minimum mode: the first pass's readings, and the lower of those and the latest.
    int first_scan[SWEEP_POINTS];
    int sum_scan[SWEEP_POINTS];
    int scan_no;       // passes ended in this call
    int prev_x;        // the measured point before the one told of: its segment starts there
    bool records_only; // the minimum mode's first pass: it shows and stores nothing
    bool complete;     // at the end of a pass: it ran to its last point without a key
    PassSettings settings;
};

inline bool has_reading(const SweepPass &pass, int p) {
    return pass.trace_r[p] > NO_READING;
}

// The sweep's own pass: the one under way, or the last.
const SweepPass &sweep_pass();

// Lays out a pass of points on grid, measured with the settings in force: what the start
// of a sweep call does before its observers are told (and how a test makes one).
void lay_out_pass(SweepPass *pass, const SweepGrid &grid, int points);

// One observer of the passes: what it does at the start of a sweep call, at each point
// (measured: read in this pass, not held over a skip) and at the end of each pass. Any may
// be nullptr. An addition is not told at all with classic=1.
struct PassObserver {
    void (*sweep_begun)(const SweepPass &pass);
    void (*point_done)(const SweepPass &pass, int i, bool measured);
    void (*pass_ended)(const SweepPass &pass);
    bool addition;
};
constexpr int MAX_PASS_OBSERVERS = 16;
// Puts the observers in place, told in their order from the next sweep call on; replaces
// any earlier list. Put in place by the program's start-up; without them a sweep only
// measures.
void observe_passes(const PassObserver *observers, int count);

// A transformation of the readings (an addition: none runs with classic=1): given measured
// point i's level, in hundredths of the display's unit (after the minimum mode), returns the
// level the pass shows and keeps, its row included. The transformations run in their order,
// each on what the one before returned; their state is reset and taken forward by their own
// observers.
struct PassTransform {
    int (*level)(const SweepPass &pass, int i, int level);
};
constexpr int MAX_PASS_TRANSFORMS = 4;
// Puts the transformations in place from the next sweep call on; replaces any earlier list.
void transform_passes(const PassTransform *transforms, int count);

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

// The point count actually swept: at least 1, at most SWEEP_POINTS.
int sweep_point_count(int points);
// True when freq lies outside the band limits and is not measured.
bool out_of_band(double freq);

// What sets one sweep's passes apart, besides its grid.
struct SweepRule {
    // Rebuilds the graticule column of point i at frequency f, ahead of its segment.
    void (*rebuild_column)(int i, double f);
    bool starts_unmeasured;     // a call starts with every trace_r at NOT_MEASURED
    bool minimum_mode;          // track_offset_alternate applies
    bool first_point_read;      // point 0 is read whatever the band limits say
    bool reads_out_of_band;     // a point outside the band is read before it is dropped
    bool holds_from_first_pass; // skipped points take the held level in the first pass too
};

// The start of a sweep call on grid: the pass laid out, the label row cleared and the
// observers told.
void begin_sweep(const SweepRule &rule, const SweepGrid &grid, int points);
// One pass over grid; true when it ran to its last point without a key arriving. Its points
// go to the port in batches of the port's shape (one point each on the printer ports); a
// point is told when its batch is back, and a key is looked for between batches.
bool run_pass(const SweepRule &rule, const SweepGrid &grid, int points);
