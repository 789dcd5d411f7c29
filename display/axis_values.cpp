#include "display/axis_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/font.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/help_window.h"
#include "display/params_header.h"
#include "measure/level.h"
#include "setup/settings.h"

namespace {

constexpr int GRID_LINES = (CRT_BOTTOM - CRT_TOP) / CRT_DIV + 1; // 9, the borders included
constexpr int MARGIN_LEFT = 0;
constexpr int MARGIN_RIGHT = CRT_LEFT - 2; // clear of the graticule's left border
constexpr int TEXT_RIGHT = CRT_LEFT - 4;   // right end of a value
constexpr int MARGIN_CHARS = TEXT_RIGHT / FONT_CELL;
constexpr int EDGE_BUF = 32;
constexpr double DB_PER_VOLTAGE_DECADE = 20.0;

// Decimals of a grid line's level: as many as the reference and the scale need, up to
// MAX_DECIMALS. The linear display's lines lie at uneven levels below the reference: they
// read to hundredths, the level values' own resolution.
constexpr int MAX_DECIMALS = 3;
constexpr int LINEAR_DECIMALS = 2;
// Settings are typed decimals held in binary: a value this close to a whole number of
// units of a decimal place has no further decimals.
constexpr double DECIMAL_TOLERANCE = 1e-9;

// A logarithmic sweep's edge values are read beside decade labels: four digits suffice and
// keep them short enough to stand between those labels.
constexpr int LOG_EDGE_DIGITS = 4;
constexpr int EDGE_GAP = FONT_CELL; // kept clear between an edge value and a decade label

int decimals_needed(double v) {
    double scaled = v;
    for (int d = 0; d < MAX_DECIMALS; d++, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) <=
            DECIMAL_TOLERANCE * std::max(1.0, std::fabs(scaled)))
            return d;
    return MAX_DECIMALS;
}

int axis_decimals() {
    if (settings.linear)
        return settings.ADC_mode ? decimals_needed(settings.refline * HUNDREDTHS)
                                 : std::max(decimals_needed(settings.refline), LINEAR_DECIMALS);
    if (settings.ADC_mode)
        return std::max(decimals_needed(settings.mVperdiv), decimals_needed(settings.mVoffset));
    return std::max(decimals_needed(settings.refline), decimals_needed(settings.dBperdiv));
}

// "-0", "-0.00": a value that rounds to zero reads without a sign.
void drop_negative_zero(char *text) {
    if (text[0] != '-' || std::strspn(text + 1, "0.") != std::strlen(text + 1)) return;
    std::memmove(text, text + 1, std::strlen(text));
}

// v with the given decimals; fewer where the margin is too narrow for them, and in
// exponent form where even the whole number is.
void fit_value(char *out, size_t size, double v, int decimals) {
    for (int d = decimals; d >= 0; d--) {
        std::snprintf(out, size, "%.*f", d, v);
        drop_negative_zero(out);
        if (std::strlen(out) <= static_cast<size_t>(MARGIN_CHARS)) return;
    }
    for (int digits = MARGIN_CHARS - 1; digits > 1; digits--) {
        std::snprintf(out, size, "%.*g", digits, v);
        if (std::strlen(out) <= static_cast<size_t>(MARGIN_CHARS)) return;
    }
    std::snprintf(out, size, "%.1g", v);
}

// Drops trailing zeros after a decimal point, and the point when nothing follows it.
void trim_zeros(char *text) {
    if (std::strchr(text, '.') == nullptr) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '0')
        text[--n] = '\0';
    if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
}

// Where the glyphs of the decade labels of a logarithmic pass lie: from the first one's
// left edge to the last one's right edge; first_left is INT_MAX when the pass has none.
void decade_label_extent(const SweepGrid &grid, int points, int *first_left, int *last_right) {
    *first_left = INT_MAX;
    *last_right = INT_MIN;
    const double f_start = grid_frequency(grid, 0);
    const double f_stop = grid_frequency(grid, points - 1);
    if (!grid.log || !(f_start > 0) || !(grid.step > 1)) return;
    // The pass draws each label at the first point whose frequency reaches the decade.
    for (double d = next_decade_f(f_start); d <= f_stop; d *= 10) {
        const int p = static_cast<int>(std::ceil(std::log(d / f_start) / std::log(grid.step)));
        char text[LABEL_BUF];
        label_text(text, sizeof text, d);
        const size_t blanks = std::strspn(text, " ");
        const int left = label_x(p) + static_cast<int>(blanks) * FONT_CELL;
        *first_left = std::min(*first_left, left);
        *last_right = std::max(*last_right, label_x(p) + textwidth(text) - 1);
    }
}

} // namespace

void frequency_text(char *out, size_t size, double f) {
    const char *s = freq_s(std::fabs(f));
    while (*s == ' ')
        ++s;
    std::snprintf(out, size, "%s%s", f < 0 ? "-" : "", s);
}

void short_frequency_text(char *out, size_t size, double f, int digits) {
    // freq_s's ranges and decimals, chosen by the magnitude.
    const double a = std::fabs(f);
    double v = f;
    int decimals = 1;
    const char *unit = "Hz";
    if (a < 1) {
        v = f * 1000;
    } else if (a >= 1000) {
        v = f / 1000;
        decimals = 6;
        unit = "MHz";
    } else {
        decimals = 3;
        unit = "kHz";
    }
    if (digits > 0) {
        const int whole_digits =
            std::fabs(v) >= 1 ? static_cast<int>(std::log10(std::fabs(v))) + 1 : 1;
        decimals = std::max(0, std::min(decimals, digits - whole_digits));
    }
    char number[EDGE_BUF];
    std::snprintf(number, sizeof number, "%.*f", decimals, v);
    trim_zeros(number);
    drop_negative_zero(number);
    std::snprintf(out, size, "%s%s", number, unit);
}

void short_number_text(char *out, size_t size, double v, int decimals, bool signed_text) {
    std::snprintf(out, size, signed_text ? "%+.*f" : "%.*f", decimals, v);
    trim_zeros(out);
    drop_negative_zero(out);
    if (std::strcmp(out, "+0") == 0) std::snprintf(out, size, "0");
}

double grid_frequency(const SweepGrid &grid, int p) {
    return grid.log ? grid.start * std::pow(grid.step, p) : grid.start + p * grid.step;
}

bool grid_line_level(int k, double *level) {
    const double divs_down = k;
    if (settings.linear) {
        // The linear display maps the voltage: the bottom line is no voltage at all.
        const double volts = 1.0 - divs_down / (GRID_LINES - 1);
        if (!(volts > 0)) return false;
        const double db = settings.refline + DB_PER_VOLTAGE_DECADE * std::log10(volts);
        *level = settings.ADC_mode ? db * HUNDREDTHS : db;
        return true;
    }
    if (settings.ADC_mode) {
        *level = (GRID_LINES - 1 - divs_down) * settings.mVperdiv - settings.mVoffset;
        return true;
    }
    *level = settings.refline - divs_down * settings.dBperdiv;
    return true;
}

bool grid_line_text(int k, char *out, size_t size) {
    double v;
    if (!grid_line_level(k, &v)) return false;
    fit_value(out, size, v, axis_decimals());
    return true;
}

void draw_level_axis() {
    const int th = textheight("W");
    clear_box(MARGIN_LEFT, CRT_TOP - th / 2, MARGIN_RIGHT, CRT_BOTTOM + th / 2);
    setcolor(CYAN);
    for (int k = 0; k < GRID_LINES; k++) {
        char text[EDGE_BUF];
        if (!grid_line_text(k, text, sizeof text)) continue;
        outtextxy(TEXT_RIGHT - textwidth(text), CRT_TOP + k * CRT_DIV - th / 2, text);
    }
}

void draw_edge_frequencies(const SweepGrid &grid, int points) {
    // The label row's stretches beyond the band the sweep clears: the left margin, and the
    // right side while no help page stands above it (its hint may lie there).
    const int right_end = help_shown() ? LABEL_XEND : getmaxx();
    clear_box(MARGIN_LEFT, LABEL_ROW, LABEL_XBEG - 1, LABEL_YEND);
    if (right_end > LABEL_XEND) clear_box(LABEL_XEND + 1, LABEL_ROW, right_end, LABEL_YEND);
    if (points < 2) return;
    const double f_start = grid_frequency(grid, 0);
    const double f_stop = grid_frequency(grid, points - 1);
    // A logarithmic sweep without a positive centre sweeps nothing.
    if (grid.log && !(f_start > 0)) return;
    char start[EDGE_BUF], stop[EDGE_BUF];
    if (grid.log) {
        short_frequency_text(start, sizeof start, f_start, LOG_EDGE_DIGITS);
        short_frequency_text(stop, sizeof stop, f_stop, LOG_EDGE_DIGITS);
    } else {
        frequency_text(start, sizeof start, f_start);
        frequency_text(stop, sizeof stop, f_stop);
    }
    int first_label = INT_MAX, last_label = INT_MIN;
    decade_label_extent(grid, points, &first_label, &last_label);

    // Under the edges where the labels leave room; else moved away from them.
    const int start_width = textwidth(start);
    int start_x = CRT_LEFT;
    if (first_label != INT_MAX && start_x + start_width + EDGE_GAP > first_label)
        start_x = first_label - EDGE_GAP - start_width;
    const int stop_width = textwidth(stop);
    int stop_x = CRT_RIGHT - stop_width;
    if (last_label != INT_MIN && stop_x < last_label + 1 + EDGE_GAP)
        stop_x = last_label + 1 + EDGE_GAP;
    const bool show_start = start_x >= MARGIN_LEFT;
    const bool show_stop = stop_x + stop_width - 1 <= right_end &&
                           (!show_start || stop_x >= start_x + start_width + EDGE_GAP);
    setcolor(CYAN);
    if (show_start) outtextxy(start_x, LABEL_ROW, start);
    if (show_stop) outtextxy(stop_x, LABEL_ROW, stop);
}
