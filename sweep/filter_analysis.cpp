#include "sweep/filter_analysis.h"

#include <cmath>

#include "display/extreme_search.h"
#include "setup/settings.h"
#include "sweep/sweep_pass.h"

namespace {

constexpr double WIDTH_3DB = 3.0;
constexpr double WIDTH_6DB = 6.0;
// The cap of readings the peak's level is fitted to.
constexpr double CAP_DB = 0.5;
constexpr int CAP_POINTS = 5;
// How far beyond an edge's level the crossings that noise makes are looked for.
constexpr double CROSSING_DB = 1.0;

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

// Where the straight line between points in and out (on either side) crosses threshold.
double crossing(const Levels &p, int in, int out, double threshold) {
    // One level is on each side of the threshold, so they differ.
    const double t = (threshold - p.level[in]) / (p.level[out] - p.level[in]);
    return p.f[in] + t * (p.f[out] - p.f[in]);
}

// Walks from point from (inside) by step until the level leaves the band. Where noise takes
// the level back in and out again while it stays within CROSSING_DB beyond the threshold,
// the edge is the mean of the first and the last way out: the first alone lies inwards of
// the edge, the last outwards.
Edge find_edge(const Levels &p, int from, int step, double threshold, double sign) {
    Edge e;
    e.last_inside = from;
    int i = from + step;
    for (; i >= 0 && i < p.points; i += step) {
        if (!reading(p, i)) return e; // a gap: where the band ends is not known
        if (!inside(p.level[i], threshold, sign)) break;
        e.last_inside = i;
    }
    if (i < 0 || i >= p.points) return e;
    const double first = crossing(p, i - step, i, threshold);
    double last = first;
    for (i += step; i >= 0 && i < p.points && reading(p, i); i += step) {
        if (inside(p.level[i - step], threshold, sign) && !inside(p.level[i], threshold, sign))
            last = crossing(p, i - step, i, threshold);
        if (!inside(p.level[i], threshold - sign * CROSSING_DB, sign)) break;
    }
    e.f = (first + last) / 2;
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

// The level of the peak at point top: the top of the least-squares parabola through the cap
// of readings around it (the points next to it within CAP_DB of it), so that the noise on
// the highest reading does not lift the reference every width is measured from, but never
// above that reading; the highest reading itself where the cap holds fewer than CAP_POINTS,
// is not curved downwards or has its top outside itself (a flat or rippled top, a coarse
// sweep).
double peak_level(const Levels &p, int top) {
    const double highest = p.level[top];
    int a = top, b = top;
    while (a > 0 && reading(p, a - 1) && p.level[a - 1] >= highest - CAP_DB)
        a--;
    while (b < p.points - 1 && reading(p, b + 1) && p.level[b + 1] >= highest - CAP_DB)
        b++;
    const double half = (p.f[b] - p.f[a]) / 2;
    if (b - a + 1 < CAP_POINTS || !(half > 0)) return highest;
    // About the top, in half widths of the cap: the sums stay of one size.
    double sx[5] = {}, sy[3] = {}; // sums of x^k and of y x^k
    for (int i = a; i <= b; i++) {
        const double x = (p.f[i] - p.f[top]) / half, y = p.level[i] - highest;
        double xk = 1;
        for (int k = 0; k < 5; k++, xk *= x) {
            sx[k] += xk;
            if (k < 3) sy[k] += y * xk;
        }
    }
    // The normal equations of y = c0 + c1 x + c2 x^2, by Cramer's rule.
    const auto det3 = [](double a1, double a2, double a3, double b1, double b2, double b3,
                         double d1, double d2, double d3) {
        return a1 * (b2 * d3 - b3 * d2) - a2 * (b1 * d3 - b3 * d1) + a3 * (b1 * d2 - b2 * d1);
    };
    const double det = det3(sx[0], sx[1], sx[2], sx[1], sx[2], sx[3], sx[2], sx[3], sx[4]);
    if (!(std::fabs(det) > 0)) return highest;
    const double c0 = det3(sy[0], sx[1], sx[2], sy[1], sx[2], sx[3], sy[2], sx[3], sx[4]) / det;
    const double c1 = det3(sx[0], sy[0], sx[2], sx[1], sy[1], sx[3], sx[2], sy[2], sx[4]) / det;
    const double c2 = det3(sx[0], sx[1], sy[0], sx[1], sx[2], sy[1], sx[2], sx[3], sy[2]) / det;
    if (!(c2 < 0)) return highest;
    const double vertex = -c1 / (2 * c2);
    if (vertex < (p.f[a] - p.f[top]) / half || vertex > (p.f[b] - p.f[top]) / half) return highest;
    // A sharp peak (a coarse sweep over a narrow resonance) would take the curve above every
    // reading: the highest is then the reference.
    return std::fmin(highest, highest + c0 - c1 * c1 / (4 * c2));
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
    const double ref = peak_level(p, top);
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
