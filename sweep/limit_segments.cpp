/*
 * Works out what a mask demands at a single frequency by scanning its segments, whose order does
 * not matter. The limits for checking and the line for drawing use the same covering test,
 * interpolation and merging, so both rest on the same strictest limit. Nothing is kept between
 * calls.
 */
#include "sweep/limit_segments.h"

#include <cmath>
#include <limits>

namespace {

constexpr double NONE_ABOVE = std::numeric_limits<double>::infinity();
constexpr double NONE_BELOW = -std::numeric_limits<double>::infinity();

// Both ends belong to the segment, so where two meet both count.
bool covers(const LimitSegment &s, double f) {
    return f >= s.f_start && f <= s.f_stop;
}

bool is_step(const LimitSegment &s) {
    return s.f_stop == s.f_start;
}

// The limit of s at f, which it covers.
double level_on(const LimitSegment &s, double f) {
    if (is_step(s))
        return s.kind == LimitKind::upper ? std::fmin(s.level_start, s.level_stop)
                                          : std::fmax(s.level_start, s.level_stop);
    // From -20 at 1000 to -40 at 3000, f = 1500 gives -20 - 20 * 500 / 2000 = -25. Steps have
    // returned above, so the divisor is not zero.
    return s.level_start +
           (s.level_stop - s.level_start) * (f - s.f_start) / (s.f_stop - s.f_start);
}

// The stricter of two limits of kind.
double stricter(LimitKind kind, double a, double b) {
    return kind == LimitKind::upper ? std::fmin(a, b) : std::fmax(a, b);
}

} // namespace

bool limits_at(const LimitMask &mask, double f, double *upper, double *lower) {
    *upper = NONE_ABOVE;
    *lower = NONE_BELOW;
    bool covered = false;
    for (int k = 0; k < mask.count; k++) {
        const LimitSegment &s = mask.segments[k];
        if (!covers(s, f)) continue;
        covered = true;
        double &limit = s.kind == LimitKind::upper ? *upper : *lower;
        limit = stricter(s.kind, limit, level_on(s, f));
    }
    return covered;
}

// With upper -20 and lower -60, level -25 has margin min(5, 35) = 5 and level -18 has -2. An
// absent limit gives +inf and drops out.
double limit_margin(double level, double upper, double lower) {
    return std::fmin(upper - level, level - lower);
}

bool limit_line_at(const LimitMask &mask, LimitKind kind, double f, double *low, double *high) {
    double strictest = kind == LimitKind::upper ? NONE_ABOVE : NONE_BELOW;
    // These start as an empty range, so without a step low and high both equal the strictest
    // limit. An upper step from -20 to -50 beside a limit of -30 gives -50 to -20.
    double steps_low = NONE_ABOVE, steps_high = NONE_BELOW;
    bool covered = false;
    for (int k = 0; k < mask.count; k++) {
        const LimitSegment &s = mask.segments[k];
        if (s.kind != kind || !covers(s, f)) continue;
        covered = true;
        strictest = stricter(kind, strictest, level_on(s, f));
        if (!is_step(s)) continue;
        steps_low = std::fmin(steps_low, std::fmin(s.level_start, s.level_stop));
        steps_high = std::fmax(steps_high, std::fmax(s.level_start, s.level_stop));
    }
    if (!covered) return false;
    *low = std::fmin(strictest, steps_low);
    *high = std::fmax(strictest, steps_high);
    return true;
}
