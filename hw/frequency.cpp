#include "hw/frequency.h"

#include <cmath>
#include <cstdint>

#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"

long oldN = 0;

namespace {

constexpr long double TWO_POW_32 = 4294967296.0L;
constexpr long double TWO_POW_63 = 9223372036854775808.0L;
constexpr long R_LAYOUT_MASK = 0x1FFF;
constexpr long R_LAYOUT_BITS = 0x2000;
constexpr long N_HIGH_MASK = 0x3FFC0;
constexpr long N_LOW_MASK = 0x3F;
constexpr long N_LAYOUT_BITS = 0x300000;
// Far above any register width, far below the limit of long: keeps the conversion defined.
constexpr long double N_LIMIT = 4611686018427387904.0L; // 2^62

long pack_R(long data, int u_type) {
    return u_type != 0 ? (data & R_LAYOUT_MASK) | R_LAYOUT_BITS : data;
}

long pack_N(long data, int u_type) {
    return u_type != 0 ? ((data & N_HIGH_MASK) << 2) | (data & N_LOW_MASK) | N_LAYOUT_BITS : data;
}

// trunc(x) as a long for the PLL divider; out-of-range values are held at the limits.
long trunc_to_long(long double x) {
    if (std::isnan(x)) return 0;
    if (x >= N_LIMIT) return static_cast<long>(N_LIMIT);
    if (x <= -N_LIMIT) return -static_cast<long>(N_LIMIT);
    return static_cast<long>(x);
}

} // namespace

double DDS_freq(double f) {
    return (f + settings.fofs) / settings.ext_mult;
}

double real_freq(double DDS_f) {
    return DDS_f * settings.ext_mult - settings.fofs;
}

double LogDet_freq(double f) {
    return f;
}

long f_2_N(double f) {
    long double n =
        static_cast<long double>(f) / static_cast<long double>(hw_settings.fref) * TWO_POW_32;
    if (!std::isfinite(n)) return 0;
    // Only the low 32 bits of the truncated word reach the DDS. Within the range of a 64-bit
    // integer they are those of the integer (two's complement gives the same remainder as
    // below for negative words), at a fraction of the cost of fmodl.
    if (n > -TWO_POW_63 && n < TWO_POW_63)
        return static_cast<long>(static_cast<uint32_t>(static_cast<long long>(n)));
    long double low = std::fmod(std::trunc(n), TWO_POW_32);
    if (low < 0) low += TWO_POW_32;
    return static_cast<long>(static_cast<uint32_t>(low));
}

void load_C(long data) {
    pll_shift_word(data, hw_settings.PLL_C_BITS, pll_enb);
}

void load_R(long data) {
    pll_shift_word(pack_R(data, hw_settings.PLL_U_type), hw_settings.PLL_R_BITS, pll_enb);
}

void load_N(long data) {
    pll_shift_word(pack_N(data, hw_settings.PLL_U_type), hw_settings.PLL_N_BITS, pll_enb);
}

void aux_load_C(long data) {
    pll_shift_word(data, hw_settings.AUX_PLL_C_BITS, aux_enb);
}

void aux_load_R(long data) {
    pll_shift_word(pack_R(data, hw_settings.aux_PLL_U_type), hw_settings.AUX_PLL_R_BITS, aux_enb);
}

void aux_load_N(long data) {
    pll_shift_word(pack_N(data, hw_settings.aux_PLL_U_type), hw_settings.AUX_PLL_N_BITS, aux_enb);
}

void set_freq(double kHz) {
    if (hw_settings.do_PLL == 0) {
        load_DDS_N(f_2_N(kHz));
        txfr_DDS();
        return;
    }
    long double r = static_cast<long double>(hw_settings.PLL_R);
    long N = trunc_to_long(r * kHz / hw_settings.PLL_xtal + 0.5L);
    if (N <= hw_settings.MIN_PLL_N) N = hw_settings.MIN_PLL_N;
    // Below the PLL's range the reference stays at its nominal frequency.
    double D = N == hw_settings.MIN_PLL_N ? hw_settings.PLL_xtal : static_cast<double>(r * kHz / N);
    if (N == oldN) {
        load_DDS_N(f_2_N(D));
    } else {
        oldN = N;
        load_DDS_N(f_2_N(D));
        load_N(N);
        if (hw_settings.aux_PLL_track != 0)
            aux_load_N(N + static_cast<long>(hw_settings.track_offset_N));
    }
    txfr_DDS();
    for (int i = 0; i < hw_settings.PLL_settle; ++i)
        port_write(hw_settings.lpt_base, port_read(hw_settings.lpt_base));
}
