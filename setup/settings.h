// The persistent settings of the program and the run-time state derived from them. Their
// keys, defaults and rules are the rows of setup/settings_catalogue.h. read_settings()
// fills them once at start-up; afterwards only the keyboard commands change them.
#pragma once

#include "setup/text_limits.h"

// Sweep settings (kHz)
extern double center;
extern double span;
extern double decades;
extern double ext_mult;
extern double fofs;
extern double fbreak_lo;
extern double fbreak_hi;

// Level and measurement settings
extern double refline;
extern double dBperdiv;
extern double ext_atten;
extern double f_if;
extern double emphasis_dB;
extern double emphasis_f0;
extern int do_emphasis;
extern int do_sinx;
extern int do_gencorr;
extern int gencorr_disable;
extern double gencorr_min_f;
extern double gencorr_max_f;
extern double AD_gain_trim;
extern double AD_offset_trim;
extern int ADC_mode;
extern int wait_states;
extern int frac_adc;

// Display and output settings
extern char title[TITLE_BUF];
extern char ref_label[REF_LABEL_BUF];
extern double Cpar;
extern int BW_min;
extern int wide_dots;
extern int trace_labels;
extern long bmp_xsize;
extern long bmp_ysize;
extern int color_bmp;

// File settings
extern char det_cal_fname[PATH_BUF];
extern char gen_cal_fname[PATH_BUF];
extern char savetrace_fname[PATH_BUF];
extern int do_save_traces;
extern char limit_fname[PATH_BUF]; // the limit mask (an addition); empty: none

// Run-time state set by read_settings without a key of its own
extern double freq_step;
extern int logsweep;
extern int linear;
extern int use_if;
extern double mVperdiv;
extern double mVoffset;

// Run-time state changed only by commands (and the generator correction)
extern int skip_points;
extern int do_BW;

// The additions to the screen and keys are off: the program looks and answers as it
// always did.
extern int classic;

// The remote control (an addition): the TCP port of its server (0: none) and the address
// it listens on. Any address other than the loopback's is the setup's explicit choice.
constexpr int SCPI_BIND_BUF = 64;
extern int scpi_port;
extern char scpi_bind[SCPI_BIND_BUF];

// Every setting to its default, then every key of the setup file read with its rule. Touches
// no hardware. Returns 0, or the exit status of a fatal start-up error (a console message
// was printed).
int read_settings();
