#include "setup/hw_settings.h"

int lpt_base = 0x378;
int lpt_control = 0;
int AD_idle_cycles = 75;

double fref = 50000.0;
int DDS_load_bits = 24;
int DDS_MSB_first = 0;

int do_PLL = 0;
int PLL_U_type = 0;
long PLL_R = 107;
double PLL_xtal = 10700.0;
int PLL_invert_EN = 0;
int PLL_settle = 500;

int do_aux_PLL = 0;
int aux_PLL_U_type = 0;
long aux_PLL_R = 128;
long aux_PLL_N = 7500;
int aux_PLL_invert_EN = 0;
int aux_PLL_track = 0;
int track_offset_N = 0;
int track_offset_alternate = 0;

int PLL_C_BITS = 8, PLL_R_BITS = 15, PLL_N_BITS = 16;
int AUX_PLL_C_BITS = 8, AUX_PLL_R_BITS = 15, AUX_PLL_N_BITS = 16;
long PLL_C = 0, aux_PLL_C = 0, MIN_PLL_N = 40;
