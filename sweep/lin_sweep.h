// The linear sweep and the per-point results of the latest pass.
#pragma once

#include "sweep/trace.h"

extern double trace_f[SWEEP_POINTS];   // kHz
extern double trace_r[SWEEP_POINTS];   // level / 100, or a marker below -98.99
extern int first_scan[SWEEP_POINTS];
extern int sum_scan[SWEEP_POINTS];
extern int scan_no;

constexpr double NOT_MEASURED = -99.99;
constexpr double OUT_OF_BAND = -99.0;

void sweep(int points);
