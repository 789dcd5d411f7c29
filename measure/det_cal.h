// The detector calibration table: ADC counts at a grid of levels and frequencies.
#pragma once

constexpr int MAX_LEV_ENTRIES = 201;
constexpr int MAX_F_ENTRIES = 81;

extern double min_freq, max_freq, freq_incr;    // MHz
extern double max_level, min_level, level_incr; // dBm
extern int f_entries;
extern int lev_entries;
extern int det_cal[MAX_LEV_ENTRIES][MAX_F_ENTRIES]; // tenths of a count, 0-65535

int init_det_cal();
int det_level(unsigned AD_val, double f);
int get_level(unsigned AD_val, int f_index);
