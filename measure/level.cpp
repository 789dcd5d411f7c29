#include "measure/level.h"

#include <cmath>

#include "hw/adc.h"
#include "hw/frequency.h"
#include "measure/det_cal.h"
#include "measure/gen_corr.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"

namespace {

// pi and ln 2 to extended precision: with the double values a whole octave would come out
// a hair off its whole number of dB and truncate to one hundredth less.
constexpr long double PI = 3.141592653589793238462643383279502884L;
constexpr long double LN2 = 0.693147180559945309417232121458176568L;
constexpr double SINX_THRESHOLD = 1e-10;
constexpr long double HUNDREDTHS_PER_DECADE = 2000; // 20 dB per decade, in hundredths
constexpr long double HUNDREDTHS = 100;
constexpr long TENTHS = 10;
constexpr long COUNT_MAX = 65535; // the detector table takes 16-bit counts
// Bound for intermediate readings and corrections: far beyond any level, yet sums of a
// few of them cannot overflow.
constexpr long double WORK_LIMIT = 1e9L;

// Truncates toward zero, saturating at WORK_LIMIT; NaN gives 0.
long trunc_work(long double v) {
    if (std::isnan(v)) return 0;
    if (v <= -WORK_LIMIT) return static_cast<long>(-WORK_LIMIT);
    if (v >= WORK_LIMIT) return static_cast<long>(WORK_LIMIT);
    return static_cast<long>(v);
}

// Undoes the DDS output's sin(a)/a roll-off at generator frequency DDS_freq(f).
long sinx_correction(double f) {
    const double dds = DDS_freq(f);
    if (!(dds > 0)) return 0;
    const long double a = static_cast<long double>(dds) * PI / fref;
    if (!(a > SINX_THRESHOLD)) return 0;
    const long double s = sinl(a);
    if (!(s > SINX_THRESHOLD)) return 0;
    return trunc_work(HUNDREDTHS_PER_DECADE * log10l(a / s));
}

} // namespace

int read_level(double f) {
    // The setup file may hold any value; the command that sets it keeps it in this range.
    int states = wait_states;
    if (states < 0) states = 0;
    if (states > MAX_WAIT_STATES) states = MAX_WAIT_STATES;
    const int conversions = states + 1;

    long sum = 0;
    for (int k = 0; k < conversions; k++)
        sum += read_AD();
    long x = sum * TENTHS / conversions;
    x = trunc_work(static_cast<long double>(x) * AD_gain_trim + AD_offset_trim);

    if (ADC_mode) return trunc_level(x / TENTHS);

    // A trimmed reading outside the count range saturates rather than wrapping around.
    const unsigned ad = x < 0 ? 0 : (x > COUNT_MAX ? COUNT_MAX : static_cast<unsigned>(x));
    long level;
    long correction = 0;
    if (use_if) {
        level = det_level(ad, f_if);
        if (do_gencorr) correction = gen_correct(f);
    } else {
        level = det_level(ad, f);
        if (do_gencorr)
            correction = gen_correct(f);
        else if (do_sinx)
            correction = sinx_correction(f);
    }
    long double result = level + correction;
    if (logsweep && do_emphasis)
        result +=
            logl(static_cast<long double>(f) / emphasis_f0) * (HUNDREDTHS * emphasis_dB) / LN2;
    return trunc_level(result);
}
