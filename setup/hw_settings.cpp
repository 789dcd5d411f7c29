/*
 * Derives both PLLs' register widths and fixed words from their type flags and raises a too-low
 * PLL_R or PLL_xtal in place, so it must follow any reload of them.
 */
#include "setup/hw_settings.h"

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
    HwSettings &hw = HwSettingsStore::value;
    // Any nonzero type counts as U: 1 gives 16 R bits, 24 N bits and the word 64.
    bool u = hw.PLL_U_type != 0;
    hw.PLL_C_BITS = C_BITS;
    hw.PLL_R_BITS = u ? U_R_BITS : PLAIN_R_BITS;
    hw.PLL_N_BITS = u ? U_N_BITS : PLAIN_N_BITS;
    hw.PLL_C = u ? U_C_WORD : PLAIN_C_WORD;

    bool aux_u = hw.aux_PLL_U_type != 0;
    hw.AUX_PLL_C_BITS = C_BITS;
    hw.AUX_PLL_R_BITS = aux_u ? U_R_BITS : PLAIN_R_BITS;
    hw.AUX_PLL_N_BITS = aux_u ? U_N_BITS : PLAIN_N_BITS;
    hw.aux_PLL_C = aux_u ? U_C_WORD : PLAIN_C_WORD;
    // The lowest main divider follows the auxiliary PLL's type.
    hw.MIN_PLL_N = aux_u ? U_MIN_N : PLAIN_MIN_N;

    if (hw.PLL_R <= MIN_PLL_R) hw.PLL_R = MIN_PLL_R;
    // The negated test also replaces a NaN, which a plain <= would let through.
    if (!(hw.PLL_xtal > MIN_PLL_XTAL)) hw.PLL_xtal = MIN_PLL_XTAL;
}
