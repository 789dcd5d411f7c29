// How the instrument is reached and how its chips hang on the printer port and are driven,
// and the register widths derived from these settings. Loaded by read_settings().
#pragma once

#include "setup/text_limits.h"

// The port backend (sim, ppdev, direct, none) and the port log file ("" = no log).
constexpr int PORT_DRIVER_BUF = 32;
extern char port_driver[PORT_DRIVER_BUF];
extern char port_log_fname[PATH_BUF];
extern int port_log_max_mb; // the log stops at this size, so it never fills a disk

// Printer port and ADC
extern int lpt_base; // 0 until the port search gives the default
// A port address outside the standard printer-port ranges that the direct backend may use
// as lpt_base (0 = none). No command writes it: only its owner, editing the setup file,
// opens a non-standard address to the port instructions.
extern int direct_allow;
extern int lpt_control;
extern int AD_idle_cycles;

// DDS
extern double fref;
extern int DDS_load_bits;
extern int DDS_MSB_first;

// Main PLL
extern int do_PLL;
extern int PLL_U_type;
extern long PLL_R;
extern double PLL_xtal;
extern int PLL_invert_EN;
extern int PLL_settle;

// Auxiliary PLL
extern int do_aux_PLL;
extern int aux_PLL_U_type;
extern long aux_PLL_R;
extern long aux_PLL_N;
extern int aux_PLL_invert_EN;
extern int aux_PLL_track;
extern int track_offset_N;
extern int track_offset_alternate;

// Derived at the end of loading
extern int PLL_C_BITS, PLL_R_BITS, PLL_N_BITS;
extern int AUX_PLL_C_BITS, AUX_PLL_R_BITS, AUX_PLL_N_BITS;
extern long PLL_C, aux_PLL_C, MIN_PLL_N;

// The register widths and fixed words from the PLL types, and the PLL limits; at the end
// of loading.
void derive_pll_registers();
