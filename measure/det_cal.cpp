#include "measure/det_cal.h"

double min_freq, max_freq, freq_incr;
double max_level, min_level, level_incr;
int f_entries;
int lev_entries;
int det_cal[MAX_LEV_ENTRIES][MAX_F_ENTRIES];
