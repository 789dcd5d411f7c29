// Generator level correction: the zero-line calibration table.
#pragma once

constexpr int GEN_CORR_ENTRIES = 1000;

extern int gen_corr_table[GEN_CORR_ENTRIES]; // hundredths of a dB
extern int gencorr_loaded;

void init_gen_corr();
void gen_calibrate(double zero_line);
// Writes the table to gen_cal_fname through the file writer, so a failed write leaves the
// previous file whole. Returns 0, or -1 after reporting the failure.
int write_gen_lookup();
int gen_correct(double f);
