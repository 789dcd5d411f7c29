#include "measure/level.h"

#include <cmath>

#include "hw/adc.h"
#include "hw/frequency.h"
#include "measure/det_cal.h"
#include "measure/gen_corr.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"

namespace {

// pi and ln 2 to extended precision: with the double values a whole octave would come out
// a hair off its whole number of dB and truncate to one hundredth less.
constexpr long double PI = 3.141592653589793238462643383279502884L;
constexpr long double LN2 = 0.693147180559945309417232121458176568L;
constexpr double SINX_THRESHOLD = 1e-10;
constexpr long double HUNDREDTHS_PER_DECADE = 2000; // 20 dB per decade, in hundredths
// The emphasis is worked out in extended precision.
constexpr long double HUNDREDTHS_EXT = HUNDREDTHS;
constexpr long TENTHS = 10;
constexpr long COUNT_MAX = 65535; // the detector table takes 16-bit counts
// Bound for intermediate readings and corrections: far beyond any level, yet sums of a
// few of them cannot overflow.
constexpr long double WORK_LIMIT = 1e9L;

// The corrections are truncated to whole hundredths, so extended precision can only matter
// where a value lies within rounding distance of a whole number. Extended sine and
// logarithms cost several times a point's other work; the double functions, good to about
// 1e-9 over the ranges below, decide everywhere else and the extended ones run only near
// such a boundary, giving the same results.
constexpr double FAST_MARGIN = 1e-6;
constexpr double FAST_EMPHASIS_MARGIN = 1e-9; // relative to the magnitudes involved
constexpr double FAST_MIN_A = 1e-9;
constexpr double FAST_MAX_A = 4;      // beyond, the rounding of a itself grows
constexpr double FAST_MIN_SIN = 1e-3; // below, the relative error of sin a grows
constexpr double PI_D = static_cast<double>(PI);
constexpr double LN2_D = static_cast<double>(LN2);

// Truncates toward zero, saturating at WORK_LIMIT; NaN gives 0.
long trunc_work(long double v) {
    if (std::isnan(v)) return 0;
    if (v <= -WORK_LIMIT) return static_cast<long>(-WORK_LIMIT);
    if (v >= WORK_LIMIT) return static_cast<long>(WORK_LIMIT);
    return static_cast<long>(v);
}

// True when v is farther than margin from every whole number.
bool clear_of_whole(double v, double margin) {
    const double d = v - std::floor(v);
    return d > margin && d < 1 - margin;
}

// Undoes the DDS output's sin(a)/a roll-off at generator frequency DDS_freq(f).
long sinx_correction(double f) {
    const double dds = DDS_freq(f);
    if (!(dds > 0)) return 0;
    const double a_d = dds * PI_D / hw_settings.fref;
    if (a_d > FAST_MIN_A && a_d < FAST_MAX_A) {
        const double s_d = std::sin(a_d);
        if (s_d > FAST_MIN_SIN) {
            const double c = static_cast<double>(HUNDREDTHS_PER_DECADE) * std::log10(a_d / s_d);
            if (clear_of_whole(c, FAST_MARGIN)) return static_cast<long>(c);
        }
    }
    const long double a = static_cast<long double>(dds) * PI / hw_settings.fref;
    if (!(a > SINX_THRESHOLD)) return 0;
    const long double s = sinl(a);
    if (!(s > SINX_THRESHOLD)) return 0;
    return trunc_work(HUNDREDTHS_PER_DECADE * log10l(a / s));
}

// level plus emphasis_dB per octave away from emphasis_f0, truncated.
int add_emphasis(long level, double f) {
    const double ratio = f / settings.emphasis_f0;
    if (ratio > 0) {
        const double scale = HUNDREDTHS * settings.emphasis_dB;
        const double term = std::log(ratio) * scale / LN2_D;
        const double v = level + term;
        const double margin =
            FAST_EMPHASIS_MARGIN * (1 + std::fabs(v) + std::fabs(term) + std::fabs(scale));
        if (std::isfinite(v) && clear_of_whole(v, margin)) return trunc_level(v);
    }
    return trunc_level(level + logl(static_cast<long double>(f) / settings.emphasis_f0) *
                                   (HUNDREDTHS_EXT * settings.emphasis_dB) / LN2);
}

} // namespace

Corrections corrections_in_force() {
    Corrections c{};
    c.detector = !settings.ADC_mode;
    if (!c.detector) return c;
    c.attenuator = settings.ext_atten != 0;
    c.gen_corr = settings.do_gencorr != 0;
    // A detector at a fixed intermediate frequency sees no roll-off of the generator's.
    c.sinx = !c.gen_corr && settings.do_sinx != 0 && !settings.use_if;
    c.emphasis = settings.logsweep != 0 && settings.do_emphasis != 0 && settings.emphasis_dB != 0;
    return c;
}

void start_level(double f, LevelReading *r) {
    // The setup file may hold any value; the command that sets it keeps it in this range.
    int states = settings.wait_states;
    if (states < 0) states = 0;
    if (states > MAX_WAIT_STATES) states = MAX_WAIT_STATES;
    r->f = f;
    r->conversions = states + 1;
    r->first = start_AD();
    for (int k = 1; k < r->conversions; k++)
        start_AD();
}

int read_level(double f) {
    LevelReading r;
    start_level(f, &r);
    port_flush();
    return level_of(r);
}

int level_of(const LevelReading &r) {
    const double f = r.f;
    const int conversions = r.conversions;
    long sum = 0;
    for (int k = 0; k < conversions; k++)
        sum += AD_count(r.first + static_cast<PortTicket>(k * ADC_BITS));
    long x = sum * TENTHS / conversions;
    x = trunc_work(static_cast<long double>(x) * settings.AD_gain_trim + settings.AD_offset_trim);

    const Corrections in_force = corrections_in_force();
    if (!in_force.detector) return trunc_level(x / TENTHS);

    // A trimmed reading outside the count range saturates rather than wrapping around.
    const unsigned ad = x < 0 ? 0 : (x > COUNT_MAX ? COUNT_MAX : static_cast<unsigned>(x));
    const long level = det_level(ad, settings.use_if ? settings.f_if : f);
    long correction = 0;
    if (in_force.gen_corr)
        correction = gen_correct(f);
    else if (in_force.sinx)
        correction = sinx_correction(f);
    if (in_force.emphasis) return add_emphasis(level + correction, f);
    return trunc_level(level + correction);
}
