#include "sim/sim_model.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double NOTCH_DEPTH_DB = -60.0;
constexpr double KHZ_PER_MHZ = 1000.0;
constexpr double SINC_SMALL = 1e-9; // below this a = pi f / fref counts as 0

uint64_t noise_state = 1;
bool noise_spare_ready = false;
double noise_spare = 0.0;

uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// xorshift64*: small, fast and the same on every machine.
uint64_t next_random() {
    noise_state ^= noise_state >> 12;
    noise_state ^= noise_state << 25;
    noise_state ^= noise_state >> 27;
    return noise_state * 0x2545F4914F6CDD1Dull;
}

// Uniform in (0, 1]: never 0, so the logarithm below stays finite.
double next_uniform() {
    return (static_cast<double>(next_random() >> 11) + 1.0) * 0x1.0p-53;
}

// sin x / x roll-off of a DDS at output f_dds, dB.
double rolloff_db(double f_dds, double fref) {
    double a = PI * f_dds / fref;
    if (std::fabs(a) < SINC_SMALL) return 0.0;
    double sinc = std::sin(a) / a;
    return sinc > 0.0 ? 20.0 * std::log10(sinc) : -HUGE_VAL;
}

} // namespace

double sim_dut_db(const SimSettings &s, double F) {
    switch (s.dut) {
    case SimDut::through:
        return 0.0;
    case SimDut::bandpass: {
        double x = F / s.f0 - s.f0 / F;
        return -s.loss_db - 10.0 * std::log10(1.0 + s.q * s.q * x * x);
    }
    case SimDut::notch: {
        double x = F / s.f0 - s.f0 / F;
        double qx2 = s.q * s.q * x * x;
        if (qx2 == 0.0) return NOTCH_DEPTH_DB;
        return std::max(NOTCH_DEPTH_DB, -10.0 * std::log10(1.0 + 1.0 / qx2));
    }
    case SimDut::lowpass:
        return -10.0 * std::log10(1.0 + std::pow(F / s.f0, 2.0 * s.order));
    case SimDut::highpass:
        return -10.0 * std::log10(1.0 + std::pow(s.f0 / F, 2.0 * s.order));
    }
    return 0.0;
}

double sim_model_level(const SimSettings &s, double f_gen, bool pll, double *f_device) {
    *f_device = 0.0;
    if (f_gen < 0.0) return s.det_floor; // PLL not yet programmed: no output
    double F = f_gen * s.ext_mult - s.fofs;
    *f_device = F;
    if (!(F > 0.0)) return s.det_floor; // the device passes nothing
    double p = s.gen_dbm + (pll ? 0.0 : rolloff_db(f_gen, s.fref)) + sim_dut_db(s, F) - s.atten_db;
    if (s.ripple_khz != 0.0) p += s.ripple_db * std::sin(2.0 * PI * F / s.ripple_khz);
    return std::isnan(p) ? s.det_floor : p;
}

double sim_detector_count(const SimSettings &s, double p_dbm, double F) {
    double p = std::clamp(p_dbm, s.det_floor, s.det_top);
    double mv = s.det_slope * (p - (s.det_icept + s.det_tilt * F / KHZ_PER_MHZ));
    return mv / s.adc_mv;
}

void sim_noise_seed(uint64_t seed) {
    noise_state = splitmix64(seed);
    if (noise_state == 0) noise_state = 1; // xorshift never leaves 0
    noise_spare_ready = false;
}

double sim_noise_gauss() {
    if (noise_spare_ready) {
        noise_spare_ready = false;
        return noise_spare;
    }
    // Box-Muller: two independent normal values from two uniform ones.
    double r = std::sqrt(-2.0 * std::log(next_uniform()));
    double t = 2.0 * PI * next_uniform();
    noise_spare = r * std::sin(t);
    noise_spare_ready = true;
    return r * std::cos(t);
}
