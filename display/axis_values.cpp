#include "display/axis_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/graphics.h"
#include "display/graticule.h"
#include "display/params_header.h"
#include "measure/level.h"
#include "setup/settings.h"

namespace {

constexpr int GRID_LINES = (CRT_BOTTOM - CRT_TOP) / CRT_DIV + 1; // 9, the borders included
constexpr int MARGIN_LEFT = 0;
constexpr int MARGIN_RIGHT = CRT_LEFT - 2; // clear of the graticule's left border
constexpr int TEXT_RIGHT = CRT_LEFT - 4;   // right end of a value
constexpr int AXIS_BUF = 16;
constexpr int EDGE_BUF = 32;
constexpr double DB_PER_VOLTAGE_DECADE = 20.0;
// The longest value the margin holds (7 characters of 8 pixels).
constexpr int MARGIN_CHARS = 7;

// A value in at most MARGIN_CHARS characters, with as many decimals as fit the scale.
void format_value(char *out, size_t size, double v, double step) {
    const int decimals = std::fabs(step - std::round(step)) < 1e-9 ? 0 : (step >= 0.1 ? 1 : 2);
    std::snprintf(out, size, "%.*f", decimals, v);
    if (std::strlen(out) > static_cast<size_t>(MARGIN_CHARS)) std::snprintf(out, size, "%.3g", v);
    if (std::strcmp(out, "-0") == 0) std::snprintf(out, size, "0");
}

} // namespace

void frequency_text(char *out, size_t size, double f) {
    const char *s = freq_s(std::fabs(f));
    while (*s == ' ')
        ++s;
    std::snprintf(out, size, "%s%s", f < 0 ? "-" : "", s);
}

double grid_frequency(const SweepGrid &grid, int p) {
    return grid.log ? grid.start * std::pow(grid.step, p) : grid.start + p * grid.step;
}

bool grid_line_level(int k, double *level) {
    const double divs_down = k;
    if (linear) {
        // The linear display maps the voltage: the bottom line is no voltage at all.
        const double volts = 1.0 - divs_down / (GRID_LINES - 1);
        if (!(volts > 0)) return false;
        const double db = refline + DB_PER_VOLTAGE_DECADE * std::log10(volts);
        *level = ADC_mode ? db * HUNDREDTHS : db;
        return true;
    }
    if (ADC_mode) {
        *level = (GRID_LINES - 1 - divs_down) * mVperdiv - mVoffset;
        return true;
    }
    *level = refline - divs_down * dBperdiv;
    return true;
}

void draw_level_axis() {
    const int th = textheight("W");
    clear_box(MARGIN_LEFT, CRT_TOP - th / 2, MARGIN_RIGHT, CRT_BOTTOM + th / 2);
    const double step = linear ? 1.0 : (ADC_mode ? mVperdiv : dBperdiv);
    setcolor(CYAN);
    for (int k = 0; k < GRID_LINES; k++) {
        double v;
        if (!grid_line_level(k, &v)) continue;
        char text[AXIS_BUF];
        format_value(text, sizeof text, v, linear ? 0.01 : step);
        outtextxy(TEXT_RIGHT - textwidth(text), CRT_TOP + k * CRT_DIV - th / 2, text);
    }
}

void draw_edge_frequencies(const SweepGrid &grid, int points) {
    if (points < 2) return;
    const double f_start = grid_frequency(grid, 0);
    const double f_stop = grid_frequency(grid, points - 1);
    char start[EDGE_BUF], stop[EDGE_BUF];
    frequency_text(start, sizeof start, f_start);
    frequency_text(stop, sizeof stop, f_stop);
    const int start_right = CRT_LEFT + textwidth(start);
    const int stop_left = CRT_RIGHT - textwidth(stop);
    bool show_start = true, show_stop = true;
    if (grid.log && f_start > 0 && grid.step > 1) {
        // The decade labels of the pass stand at their lines; an edge value gives way.
        const int label_width = textwidth("100MHz");
        for (double d = next_decade_f(f_start); d <= f_stop; d *= 10) {
            const int x = CRT_LEFT - LABEL_LEAD +
                          static_cast<int>(std::ceil(std::log(d / f_start) / std::log(grid.step)));
            if (x < start_right) show_start = false;
            if (x + label_width > stop_left) show_stop = false;
        }
    }
    setcolor(CYAN);
    if (show_start) outtextxy(CRT_LEFT, LABEL_ROW, start);
    if (show_stop && stop_left > start_right) outtextxy(stop_left, LABEL_ROW, stop);
}
