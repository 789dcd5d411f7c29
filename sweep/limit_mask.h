// The limit mask in the sweeps (an addition): the mask the setup's limit_file names,
// drawn on the graticule and checked against every complete pass, and the verdict of that
// check, which it publishes on the status line. Owns the loaded mask (read into it at
// start), whether F12 has it on, the limits and rows of every point and the verdict.
#pragma once

#include "display/axis_values.h"
#include "sweep/limit_segments.h"
#include "sweep/trace.h"

extern LimitMask limit_mask;
// F12: the loaded mask is shown and checked.
extern bool mask_enabled;

// The mask is drawn and checked now: loaded, switched on, not classic, a level display.
bool mask_active();

// The outcome of the last complete pass that was checked.
struct MaskVerdict {
    bool checked = false; // a complete pass was checked since the mask came on
    int points = 0;       // points the mask covered in it
    int failed = 0;       // points that broke it
    double worst_margin = 0;
    double worst_f = 0; // kHz
};
MaskVerdict mask_verdict();
// A scripted run's last complete pass failed the mask.
bool mask_failed();

// The mask as an observer of the passes (sweep_pass.h).
struct SweepPass;
// A sweep call begins on the pass's grid: the limits of every point, and their rows.
void mask_sweep_begun(const SweepPass &pass);
// The sweep has drawn point i (measured: read in this pass, not held over a skip): the
// mask's piece there is drawn, and a reading that breaks it is marked and counted.
void mask_point(const SweepPass &pass, int i, bool measured);
extern bool mask_on_in_sweep; // mask_active() when the sweep call began
inline void mask_point_done(const SweepPass &pass, int i, bool measured) {
    if (mask_on_in_sweep) mask_point(pass, i, measured);
}
// The end of a pass: a complete one gives the verdict.
void mask_pass_ended(const SweepPass &pass);
// F12.
void toggle_mask();
// The verdict to the status line.
void show_mask_verdict();
// Forgets the mask and its verdict (tests).
void mask_clear();
