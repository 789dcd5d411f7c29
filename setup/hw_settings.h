// How the instrument's chips hang on the printer port and how they are driven, and the
// register widths derived from these settings. Loaded by read_settings().
#pragma once

// Printer port and ADC
extern int lpt_base;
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

// The loading steps, called by read_settings() in its sequence.
void set_hw_defaults();     // every default of the hardware settings (port search included)
void read_fref();           // step 2, right after ext_mult
void read_lpt_control();    // end of step 2
void read_AD_idle_cycles(); // step 5
void read_lpt_base_and_control_output(); // step 5: lpt_base, then the control-register write
void read_dds_pll_settings();            // step 6
void derive_pll_registers();             // step 8
void load_fixed_pll_words();             // before the first sweep: C and R words (and aux N)
