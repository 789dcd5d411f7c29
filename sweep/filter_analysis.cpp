#include "sweep/filter_analysis.h"

#include <cmath>

#include "display/extreme_search.h"
#include "setup/settings.h"
#include "sweep/sweep_pass.h"

namespace {

constexpr double WIDTH_3DB = 3.0;
constexpr double WIDTH_6DB = 6.0;

struct Levels {
    const double *f;
    const double *level;
    int points;
};

bool reading(const Levels &p, int i) {
    return p.level[i] > NO_READING; // NaN is none either
}

// One edge of a band: the frequency where the level crosses the threshold, and the last
// point on the inner side.
struct Edge {
    double f = NOT_MEASURED_FIGURE;
    int last_inside = -1;
};

// A level is inside a band (at or above the threshold for a peak, at or below it for a
// notch) when sign * (level - threshold) >= 0.
bool inside(double level, double threshold, double sign) {
    return sign * (level - threshold) >= 0;
}

// Walks from point from (inside) by step until the level leaves the band.
Edge find_edge(const Levels &p, int from, int step, double threshold, double sign) {
    Edge e;
    e.last_inside = from;
    for (int i = from + step; i >= 0 && i < p.points; i += step) {
        if (!reading(p, i)) return e; // a gap: where the band ends is not known
        if (inside(p.level[i], threshold, sign)) {
            e.last_inside = i;
            continue;
        }
        const int in = i - step;
        // One level is on each side of the threshold, so they differ.
        const double t = (threshold - p.level[in]) / (p.level[i] - p.level[in]);
        e.f = p.f[in] + t * (p.f[i] - p.f[in]);
        return e;
    }
    return e;
}

struct Band {
    Edge lo, hi;
    double width() const {
        return std::isnan(lo.f) || std::isnan(hi.f) ? NOT_MEASURED_FIGURE : hi.f - lo.f;
    }
};

// The band at depth below ref around point from, which must lie inside it; both edges not
// measured when it does not.
Band find_band(const Levels &p, int from, double ref, double depth, double sign) {
    const double threshold = ref - depth;
    if (!inside(p.level[from], threshold, sign)) return {};
    return {find_edge(p, from, -1, threshold, sign), find_edge(p, from, 1, threshold, sign)};
}

// The deepest dip of the readings of points first ... last below the lower of the highest
// levels on either side of it (0 when there is none); points without a reading are passed
// over.
double deepest_dip(const Levels &p, int first, int last) {
    double dip = 0, left_max = -HUGE_VAL, right_max = -HUGE_VAL;
    int l = first, r = last;
    // From both ends inwards: the side with the lower wall so far bounds the dip at its
    // point, as the other side holds a higher wall.
    while (l <= r) {
        if (!reading(p, l)) {
            l++;
        } else if (!reading(p, r)) {
            r--;
        } else {
            left_max = std::fmax(left_max, p.level[l]);
            right_max = std::fmax(right_max, p.level[r]);
            if (left_max < right_max) {
                dip = std::fmax(dip, left_max - p.level[l]);
                l++;
            } else {
                dip = std::fmax(dip, right_max - p.level[r]);
                r--;
            }
        }
    }
    return dip;
}

double ratio(double a, double b) {
    return a > 0 && b > 0 ? a / b : NOT_MEASURED_FIGURE;
}

} // namespace

FilterFigures analyse_filter(const double *f, const double *level, int points, int mode) {
    FilterFigures fig{.mode = mode};
    const Levels p{f, level, points};
    const int top = extreme_point(level, points, Extreme::highest);
    if (top < 0) return fig;
    fig.found = true;
    const double ref = level[top];
    fig.insertion_loss = 0.0 - ref; // never -0: a level of 0 dB is no loss

    const bool notch = mode == FILTER_NOTCH;
    const int from = notch ? extreme_point(level, points, Extreme::lowest) : top;
    const double sign = notch ? -1.0 : 1.0;
    const Band band3 = find_band(p, from, ref, WIDTH_3DB, sign);
    fig.bw_3db = band3.width();
    fig.bw_6db = find_band(p, from, ref, WIDTH_6DB, sign).width();
    for (double depth : DEEP_WIDTHS_DB) {
        const double width = find_band(p, from, ref, depth, sign).width();
        if (std::isnan(width)) continue;
        fig.deep_db = static_cast<int>(depth);
        fig.bw_deep = width;
        break;
    }
    fig.shape_factor = notch ? ratio(fig.bw_6db, fig.bw_deep) : ratio(fig.bw_deep, fig.bw_6db);

    if (std::isnan(fig.bw_3db)) return fig;
    if (band3.lo.f > 0 && band3.hi.f > 0) {
        fig.center = std::sqrt(band3.lo.f * band3.hi.f);
        fig.q = ratio(fig.center, fig.bw_3db);
    }
    const int in_lo = band3.lo.last_inside, in_hi = band3.hi.last_inside;
    fig.ripple =
        notch ? std::fmax(deepest_dip(p, 0, in_lo - 1), deepest_dip(p, in_hi + 1, points - 1))
              : deepest_dip(p, in_lo, in_hi);
    return fig;
}

void filter_pass_ended(const SweepPass &pass) {
    if (!pass.complete || pass.records_only || settings.filter_analysis == FILTER_OFF ||
        pass.settings.ADC_mode)
        return;
    filter_readout_take(
        analyse_filter(pass.trace_f, pass.trace_r, pass.points, settings.filter_analysis));
}
