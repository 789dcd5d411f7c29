#include "setup/hw_settings.h"

#include "setup/settings_catalogue.h"

// Every default is a row of the settings catalogue, set before the program starts; the
// derived register values follow from them.
char port_driver[PORT_DRIVER_BUF];
char port_log_fname[PATH_BUF];
int port_log_max_mb;

int lpt_base;
int direct_allow;
int lpt_control;
int AD_idle_cycles;

double fref;
int DDS_load_bits;
int DDS_MSB_first;

int do_PLL;
int PLL_U_type;
long PLL_R;
double PLL_xtal;
int PLL_invert_EN;
int PLL_settle;

int do_aux_PLL;
int aux_PLL_U_type;
long aux_PLL_R;
long aux_PLL_N;
int aux_PLL_invert_EN;
int aux_PLL_track;
int track_offset_N;
int track_offset_alternate;

int PLL_C_BITS, PLL_R_BITS, PLL_N_BITS;
int AUX_PLL_C_BITS, AUX_PLL_R_BITS, AUX_PLL_N_BITS;
long PLL_C, aux_PLL_C, MIN_PLL_N;

namespace {

constexpr int C_BITS = 8;
constexpr int U_R_BITS = 16, PLAIN_R_BITS = 15;
constexpr int U_N_BITS = 24, PLAIN_N_BITS = 16;
constexpr long U_C_WORD = 64, PLAIN_C_WORD = 0;
constexpr long U_MIN_N = 4032, PLAIN_MIN_N = 40;
constexpr long MIN_PLL_R = 5;
constexpr double MIN_PLL_XTAL = 1000.0;

} // namespace

void derive_pll_registers() {
    bool u = PLL_U_type != 0;
    PLL_C_BITS = C_BITS;
    PLL_R_BITS = u ? U_R_BITS : PLAIN_R_BITS;
    PLL_N_BITS = u ? U_N_BITS : PLAIN_N_BITS;
    PLL_C = u ? U_C_WORD : PLAIN_C_WORD;

    bool aux_u = aux_PLL_U_type != 0;
    AUX_PLL_C_BITS = C_BITS;
    AUX_PLL_R_BITS = aux_u ? U_R_BITS : PLAIN_R_BITS;
    AUX_PLL_N_BITS = aux_u ? U_N_BITS : PLAIN_N_BITS;
    aux_PLL_C = aux_u ? U_C_WORD : PLAIN_C_WORD;
    // The lowest main divider follows the auxiliary PLL's type.
    MIN_PLL_N = aux_u ? U_MIN_N : PLAIN_MIN_N;

    if (PLL_R <= MIN_PLL_R) PLL_R = MIN_PLL_R;
    if (!(PLL_xtal > MIN_PLL_XTAL)) PLL_xtal = MIN_PLL_XTAL;
}
