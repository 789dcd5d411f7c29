#include "setup/hw_settings.h"

#include <cstdint>
#include <cstdlib>

#include "hw/adc.h"
#include "hw/frequency.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "setup/parsers.h"
#include "setup/setting_keys.h"
#include "setup/setup_file.h"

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

namespace {

constexpr int DEFAULT_LPT_BASE = 0x378;
constexpr int DEFAULT_AD_IDLE_CYCLES = 75;
constexpr double DEFAULT_FREF = 50000.0;
constexpr int DEFAULT_DDS_LOAD_BITS = 24;
constexpr int MAX_DDS_LOAD_BITS = 32;
constexpr long DEFAULT_PLL_R = 107;
constexpr double DEFAULT_PLL_XTAL = 10700.0;
constexpr int DEFAULT_PLL_SETTLE = 500;
constexpr long DEFAULT_AUX_PLL_R = 128;
constexpr long DEFAULT_AUX_PLL_N = 7500;

constexpr int C_BITS = 8;
constexpr int U_R_BITS = 16, PLAIN_R_BITS = 15;
constexpr int U_N_BITS = 24, PLAIN_N_BITS = 16;
constexpr long U_C_WORD = 64, PLAIN_C_WORD = 0;
constexpr long U_MIN_N = 4032, PLAIN_MIN_N = 40;
constexpr long MIN_PLL_R = 5;
constexpr double MIN_PLL_XTAL = 1000.0;

constexpr int CONTROL_INVERTED_LINES = 0x0B; // the port inverts control bits 0, 1 and 3
constexpr int CONTROL_LINES = 0x0F;
constexpr int CONTROL_OFFSET = 2;

} // namespace

void set_hw_defaults() {
    lpt_base = DEFAULT_LPT_BASE;
    lpt_control = 0;
    AD_idle_cycles = DEFAULT_AD_IDLE_CYCLES;
    fref = DEFAULT_FREF;
    DDS_load_bits = DEFAULT_DDS_LOAD_BITS;
    DDS_MSB_first = 0;
    do_PLL = 0;
    PLL_U_type = 0;
    PLL_R = DEFAULT_PLL_R;
    PLL_xtal = DEFAULT_PLL_XTAL;
    PLL_invert_EN = 0;
    PLL_settle = DEFAULT_PLL_SETTLE;
    do_aux_PLL = 0;
    aux_PLL_U_type = 0;
    aux_PLL_R = DEFAULT_AUX_PLL_R;
    aux_PLL_N = DEFAULT_AUX_PLL_N;
    aux_PLL_invert_EN = 0;
    aux_PLL_track = 0;
    track_offset_N = 0;
    track_offset_alternate = 0;
    derive_pll_registers();

    int status = port_open();
    if (status != 0) std::exit(status);
    lpt_base = find_port();
}

void read_fref() {
    double v = fref;
    load_f("fref", &v);
    if (v > 0.0) fref = v;
}

void read_lpt_control() {
    int v = lpt_control;
    read_hex(&v, get_set_string("lpt_control"));
    lpt_control = v & CONTROL_LINES;
}

void read_AD_idle_cycles() {
    load_i("AD_idle_cycles", &AD_idle_cycles);
}

void read_lpt_base_and_control_output() {
    load_port_address("lpt_base", &lpt_base);
    port_write(lpt_base + CONTROL_OFFSET,
               static_cast<uint8_t>((lpt_control ^ CONTROL_INVERTED_LINES) & CONTROL_LINES));
}

void read_dds_pll_settings() {
    int bits = DDS_load_bits;
    load_i("DDS_load_bits", &bits);
    DDS_load_bits = bits >= 1 && bits <= MAX_DDS_LOAD_BITS ? bits : DEFAULT_DDS_LOAD_BITS;
    load_i("DDS_MSB_first", &DDS_MSB_first);

    load_i("do_PLL", &do_PLL);
    load_i("PLL_U_type", &PLL_U_type);
    load_hexl("PLL_R", &PLL_R);
    load_f("PLL_xtal", &PLL_xtal);
    load_i("PLL_invert_EN", &PLL_invert_EN);
    load_i("PLL_settle", &PLL_settle);

    load_i("do_aux_PLL", &do_aux_PLL);
    load_i("aux_PLL_U_type", &aux_PLL_U_type);
    load_hexl("aux_PLL_R", &aux_PLL_R);
    load_hexl("aux_PLL_N", &aux_PLL_N);
    load_i("aux_PLL_invert_EN", &aux_PLL_invert_EN);
    load_i("aux_PLL_track", &aux_PLL_track);
    load_i("track_offset_N", &track_offset_N);
    load_i("track_offset_alternate", &track_offset_alternate);
}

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

void load_fixed_pll_words() {
    // An inverted enable line sits at its active level from power-on, so the start-up
    // probes' clocks went into that PLL; putting the line at rest first ends that junk
    // word before the real ones go in.
    if (do_PLL != 0) pll_enb(0);
    if (do_aux_PLL != 0 || aux_PLL_track != 0) aux_enb(0);
    if (do_PLL != 0) {
        load_C(PLL_C);
        load_R(PLL_R);
    }
    if (do_aux_PLL != 0) {
        aux_load_C(aux_PLL_C);
        aux_load_R(aux_PLL_R);
        if (aux_PLL_track == 0) aux_load_N(aux_PLL_N);
    }
}
