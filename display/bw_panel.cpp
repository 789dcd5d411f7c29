/*
 * Finds the peak or the minimum of a sweep pass and shows its figures as a few lines of text.
 * format_BW picks the search by settings.BW_min and only fills the lines, while show_BW draws what
 * it returns. Old text is not removed by show_BW; clear_BW does that.
 */
#include "display/bw_panel.h"

#include <cstdio>

#include "display/extreme_search.h"
#include "display/graphics.h"
#include "display/params_header.h"
#include "display/text_output.h"
#include "setup/settings.h"

namespace {

// A peak must reach this level to count.
constexpr double PEAK_FLOOR = -95.0;
// A minimum must lie below this level to count.
constexpr double MIN_CEILING = 40.0;
// The band edges are where the level has fallen by more than this (dB).
constexpr double BAND_DROP = 3.0;
constexpr double Q_LIMIT = 99999.9;
constexpr double TWO_PI = 6.283185307179586;
constexpr int FIRST_ROW_GAP = 53;

constexpr double NH_PER_UH = 1e3;
constexpr double NH_PER_MH = 1e6;
constexpr double NH_PER_H = 1e9;

struct Layout {
    BwLine *lines;
    int count;
    int y;
    int linesp;
};

// The pass analysed: frequency (kHz) and level (dB) of each of its points.
struct Pass {
    const double *f;
    const double *r;
    int points;
};

// count is not checked against BW_MAX_LINES. The longest result, three lines and then two from
// format_max, just fills the array, so another line needs a larger limit.
BwLine &next_line(Layout &lay) {
    BwLine &ln = lay.lines[lay.count++];
    ln.y = lay.y;
    lay.y += lay.linesp;
    return ln;
}

// freq_s() keeps its text in one static buffer, so each line is formatted at once.
void add_freq_line(Layout &lay, const char *label, double f) {
    BwLine &ln = next_line(lay);
    snprintf(ln.text, sizeof ln.text, "%s:%14s", label, freq_s(f));
}

// The capacitance and the inductance resonating with it at f (kHz).
void add_lc_lines(Layout &lay, double f) {
    BwLine &c = next_line(lay);
    snprintf(c.text, sizeof c.text, "   C: %9.1lfpF  ", settings.Cpar);

    double w = TWO_PI * f;
    // L = 1 / (w * w * C), where 1e15 absorbs kHz, pF and nH. At 1000 kHz with 100 pF this is
    // about 253303 nH, shown as 253.303uH.
    double lpar = 1e15 / (w * w * settings.Cpar); // nH
    BwLine &l = next_line(lay);
    if (lpar < NH_PER_UH)
        snprintf(l.text, sizeof l.text, "   L: %9.1lfnH  ", lpar);
    else if (lpar >= NH_PER_H)
        snprintf(l.text, sizeof l.text, "   L: %9.3lfH   ", lpar / NH_PER_H);
    else if (lpar >= NH_PER_MH)
        snprintf(l.text, sizeof l.text, "   L: %9.3lfmH  ", lpar / NH_PER_MH);
    else
        snprintf(l.text, sizeof l.text, "   L: %9.3lfuH  ", lpar / NH_PER_UH);
}

int format_max(Layout &lay, const Pass &p) {
    const int max_i = extreme_point(p.r, p.points, Extreme::highest);
    if (max_i < 0 || p.r[max_i] < PEAK_FLOOR) return 0;
    const double rmax = p.r[max_i];
    const double fmax = p.f[max_i];

    // Each edge is the last point reached from the peak before the level drops too far, or the end
    // of the pass if it never does. With 0 dB at 103 kHz, -2 at 102, -6 at 101, -2.5 at 104 and -4
    // at 105, the edges are 102 and 104, so Q is 103 / 2 = 51.5.
    double f1 = p.f[0];
    for (int i = max_i; i >= 0; i--) {
        if (rmax - p.r[i] > BAND_DROP) break;
        f1 = p.f[i];
    }
    double f2 = p.f[p.points - 1];
    for (int i = max_i; i < p.points; i++) {
        if (rmax - p.r[i] > BAND_DROP) break;
        f2 = p.f[i];
    }

    double bw = f2 - f1;
    // Stays at the limit when both edges fall on the peak itself, which also avoids dividing by
    // zero.
    double q = Q_LIMIT;
    if (bw > 0) {
        q = fmax / bw;
        if (q > Q_LIMIT) q = Q_LIMIT;
    }

    add_freq_line(lay, "Fmax", fmax);
    add_freq_line(lay, "  BW", bw);
    BwLine &ql = next_line(lay);
    snprintf(ql.text, sizeof ql.text, "   Q: %9.1lf", q);
    lay.y += textheight("W");
    if (settings.Cpar > 0) {
        add_lc_lines(lay, fmax);
    } else {
        add_freq_line(lay, "FcLo", f1);
        add_freq_line(lay, "FcHi", f2);
    }
    return lay.count;
}

int format_min(Layout &lay, const Pass &p) {
    const int min_i = extreme_point(p.r, p.points, Extreme::lowest);
    if (min_i < 0 || p.r[min_i] >= MIN_CEILING) return 0;
    const double fmin = p.f[min_i];

    add_freq_line(lay, "Fmin", fmin);
    if (settings.Cpar > 0) add_lc_lines(lay, fmin);
    return lay.count;
}

} // namespace

int format_BW(BwLine lines[BW_MAX_LINES], const double *f, const double *r, int points) {
    if (points < 1) return 0;
    int th = textheight("W");
    // With 8-pixel text the first row is 61 and the pitch 12: a full peak panel has rows 61, 73,
    // 85 and, after the extra gap, 105 and 117.
    Layout lay{lines, 0, th + FIRST_ROW_GAP, th * 3 / 2};
    const Pass pass{f, r, points};
    return settings.BW_min ? format_min(lay, pass) : format_max(lay, pass);
}

void clear_BW() {
    setviewport(BW_LEFT, BW_TOP, BW_RIGHT, BW_BOTTOM, 1);
    clearviewport();
    // Coordinates are relative to the viewport, so without this later drawing would be shifted and
    // clipped to the panel.
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

void show_BW(const double *f, const double *r, int points) {
    BwLine lines[BW_MAX_LINES];
    int n = format_BW(lines, f, r, points);
    if (n == 0) return;
    setcolor(CYAN);
    for (int i = 0; i < n; i++) {
        int x = BW_BEGLINE;
        int y = lines[i].y;
        gr_puts(&x, &y, lines[i].text);
    }
}
