#include "sweep/lin_sweep.h"

double trace_f[SWEEP_POINTS];
double trace_r[SWEEP_POINTS];
int first_scan[SWEEP_POINTS];
int sum_scan[SWEEP_POINTS];
int scan_no = 0;
