// Generator level correction: the zero-line calibration table.
#pragma once

constexpr int GEN_CORR_ENTRIES = 1000;

extern int gen_corr_table[GEN_CORR_ENTRIES]; // hundredths of a dB
extern int gencorr_loaded;

void init_gen_corr();
void gen_calibrate(double zero_line);
void write_gen_lookup();
int gen_correct(double f);
