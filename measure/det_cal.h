// The detector calibration table: ADC counts at a grid of levels and frequencies.
#pragma once

#include <cstdio>

#include "setup/text_pieces.h"

constexpr int MAX_LEV_ENTRIES = 201;
constexpr int MAX_F_ENTRIES = 81;

extern double min_freq, max_freq, freq_incr;    // MHz
extern double max_level, min_level, level_incr; // dBm
extern int f_entries;
extern int lev_entries;
extern int det_cal[MAX_LEV_ENTRIES][MAX_F_ENTRIES]; // tenths of a count, 0-65535

// Loads det_cal_fname. Returns 0, or EXIT_FATAL_STARTUP after a console message when the
// file is missing or holds an error: the program cannot measure without it.
int init_det_cal();
// Level in hundredths of a dB (ext_atten included) for AD_val tenths of a count at f kHz.
int det_level(unsigned AD_val, double f);
int get_level(unsigned AD_val, int f_index);

// Reads the next piece of a text line of the calibration files into buf: at most limit
// characters, a line end (LF or CR LF) counting as one of them, so the rest of a longer
// line is left for the next call. The line end and every CR are dropped; buf must hold
// limit + 1 characters. Returns 0, or -1 when the file has nothing left (or the budget, when
// one is given, has run out).
int read_cal_line(FILE *file, char *buf, int limit, ReadBudget *budget = nullptr);
