// The average over passes (an addition): with average=N (2 to MAX_AVERAGE; 1 is off) the
// pass shows at each point the mean of that point's levels over the last N complete passes
// (fewer until N have been made), in the display's unit: hundredths of a dB, or mV in ADC
// mode. The live trace, the markers, the mask check, the panel and the CSV file read the
// mean; the pass keeps the reading as it came beside it (raw_r).
//
// At a point of the pass under way the mean is that of the reading just taken and the last
// N-1 complete passes, so the trace moves smoothly and a complete pass shows the mean of the
// last N. An interrupted pass never joins the passes averaged. Skipped points hold the mean
// of the measured point before them. In the minimum mode (track_offset_alternate) the levels
// averaged are those the mode shows, the lower of the first pass's and the latest reading;
// its first pass of a sweep call only records, and never joins.
//
// It owns the levels of the last N-1 complete passes, in a store laid out for the largest N
// (nothing is allocated while sweeping), their sum at each point, the levels of the pass
// under way, and the count k of complete passes the mean holds (at most N). It restarts when
// a sweep begins that measures otherwise than the passes it holds (other frequencies,
// display mode or corrections, the rule of the hold trace, or other points skipped), and
// when N changes; a sweep begun by a view change (reference line, scale) keeps it.
#pragma once

#include "sweep/sweep_pass.h"

// True when the passes are averaged: average above 1, and not classic=1.
bool average_on();
// The complete passes the mean holds since the restart, at most average: the k of the
// status line's "AVG k/N". 0 while averaging is off.
int average_passes();

// The transformation of the readings: point i's level, in hundredths of the display's unit,
// becomes the mean.
int average_level(const SweepPass &pass, int i, int level);
// The observer of the passes: restarts at the start of a sweep call that measures otherwise;
// a complete pass's levels join the passes averaged at its end.
void average_sweep_begun(const SweepPass &pass);
void average_pass_ended(const SweepPass &pass);
