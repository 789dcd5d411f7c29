// Generator level correction: the zero-line calibration table, its file and the lookup.
// The calibration sweep that measures the table is gen_calibrate's.
#pragma once

constexpr int GEN_CORR_ENTRIES = 1000;
constexpr int GEN_CORR_LAST = GEN_CORR_ENTRIES - 1; // the entry at gencorr_max_f

extern int gen_corr_table[GEN_CORR_ENTRIES]; // hundredths of a dB
extern int gencorr_loaded;

void clear_gen_corr();
void init_gen_corr();
// Writes the table to gen_cal_fname through the file writer, so a failed write leaves the
// previous file whole. Returns 0, or -1 after reporting the failure.
int write_gen_lookup();
int gen_correct(double f);
