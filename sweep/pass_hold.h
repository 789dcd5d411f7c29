// The hold trace (an addition): at each point the highest (hold=max) or lowest (hold=min)
// level of the complete passes since the hold last restarted. It owns the held levels and
// their rows on the graticule. It restarts when a sweep begins that measures otherwise than
// the passes it holds (other frequencies, display mode, corrections or normalisation), when its
// mode changes, and when its key clears it; a sweep begun by a view change (reference line, scale)
// keeps it and only redraws it at the new rows.
#pragma once

#include "setup/settings.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"

struct HoldTrace {
    int mode = HOLD_OFF;   // the mode it was gathered in
    int passes = 0;        // complete passes taken since the restart
    TraceLevels levels;    // level NaN where no pass has read the point
    PassSettings measured; // what its passes were measured with
};

extern HoldTrace hold_trace;

// Takes a complete pass's levels into hold: the higher (HOLD_MAX) or lower (HOLD_MIN) of
// the held and the pass's level at each point; a point only one of them has keeps that one.
void hold_take(HoldTrace *hold, const TraceLevels &pass, int mode);
// True when two passes measure the same: the same frequencies at every point, the same
// display mode, the same corrections and the same normalisation (memory and its levels). The view
// (reference line, scale, title) and the pacing are not part of it.
bool measures_alike(const PassSettings &a, const double *a_f, const PassSettings &b,
                    const double *b_f);
// Empties the hold: the next complete pass starts it again.
void hold_clear();
// True when the hold trace is on and holds at least one pass.
bool hold_shown();
// Draws the hold trace again between points from and to, where their columns were rebuilt
// outside the sweep (a marker moved, the search band's edges).
void hold_redraw(int from, int to);

// The observer of the passes.
void hold_sweep_begun(const SweepPass &pass);
void hold_point_done(const SweepPass &pass, int i, bool measured);
void hold_pass_ended(const SweepPass &pass);
