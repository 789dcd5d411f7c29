// The filter analysis (an addition): the figures of a bandpass or a notch read from one
// pass's levels, and the observer that analyses every complete pass for the readout.
//
// Every width is measured from a reference level, the level of the pass's highest reading
// (the passband level): the top of a least-squares parabola through the readings within
// 0.5 dB around it where they form a cap of five points or more, so that noise on the
// highest one does not lift it, but never above that reading; else that reading itself. The edges
// are interpolated along a straight line between the two points that straddle the level ref -
// depth:
// - bandpass (FILTER_PEAK): from the highest reading outwards, the band is where the level
//   stays at or above ref - depth; the shape factor is the deep width over the 6 dB width;
//   the ripple is the deepest dip between the -3 dB edges below the lower of the highest
//   levels on either side of it (a single-tuned circuit has none).
// - notch (FILTER_NOTCH): from the lowest reading outwards, the stop band is where the level
//   stays at or below ref - depth; the shape factor is the 6 dB width over the deep width;
//   the ripple is the deepest such dip of the passband outside the -3 dB edges.
// Where noise takes the level back across and out again before it lies 1 dB beyond, the
// edge is the mean of the first and the last way out. An edge is not measured when a point
// without a reading or the end of the pass comes before the level is crossed. The deep width is
// that at 60 dB, or where 60 dB is not reached on both sides within the pass, the deepest of 40 and
// 20 dB that is. The centre is the geometric mean of the -3 dB edges (of positive frequencies), Q
// the centre over the -3 dB width, and the insertion loss the reference level below 0 dB(m): with
// the generator correction on the readings are relative to the zero line, and it is the device's
// loss.
#pragma once

#include "display/filter_readout.h"

// Analyses points of frequencies f (kHz, ascending) and levels (dB; a level at or below
// NO_READING, or NaN, is no reading) in mode FILTER_PEAK or FILTER_NOTCH.
FilterFigures analyse_filter(const double *f, const double *level, int points, int mode);

struct SweepPass;
// The observer of the passes: a complete pass in dB levels is analysed with the mode in
// force and its figures go to the readout.
void filter_pass_ended(const SweepPass &pass);
