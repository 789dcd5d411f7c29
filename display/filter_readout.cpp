#include "display/filter_readout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/font.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/params_header.h"

namespace {

// Right of the message box, from below the centre/span line to the screen's bottom.
constexpr int READOUT_LEFT = CRT_RIGHT + 4;
constexpr int READOUT_GAP = 2; // rows between the centre/span line and the first line
constexpr int READOUT_PITCH = 10;
constexpr const char *MISSING = "--";

FilterFigures kept;                             // the latest complete pass's
char shown[FILTER_LINES][FILTER_LINE_BUF] = {}; // what the box shows; empty: cleared

bool readout_on() {
    return !settings.ADC_mode && settings.filter_analysis != FILTER_OFF;
}

int readout_top() {
    return PARAM_ROW + textheight("W") + READOUT_GAP;
}

// A line longer than the box is cut to it and ends in CUT_MARK, so that no cut figure
// passes for a whole one (a frequency of a THz, a Q of millions).
constexpr int READOUT_CHARS = (SCREEN_WIDTH - READOUT_LEFT) / FONT_CELL;
static_assert(READOUT_CHARS < FILTER_LINE_BUF);
constexpr char CUT_MARK = '>';

void mark_cut(char *line, int written) {
    if (written <= READOUT_CHARS) return;
    line[READOUT_CHARS - 1] = CUT_MARK;
    line[READOUT_CHARS] = '\0';
}

// A frequency in the unit freq_s gives it, or the mark of a figure not measured.
void put_freq(char *line, const char *label, double f) {
    const char *value = std::isnan(f) ? MISSING : freq_s(f);
    mark_cut(line, std::snprintf(line, FILTER_LINE_BUF, "%-6s%10s", label, value));
}

void put_number(char *line, const char *label, double v, int decimals, const char *unit) {
    if (std::isnan(v))
        mark_cut(line, std::snprintf(line, FILTER_LINE_BUF, "%-6s%10s", label, MISSING));
    else
        mark_cut(line,
                 std::snprintf(line, FILTER_LINE_BUF, "%-6s%10.*f%s", label, decimals, v, unit));
}

} // namespace

void format_filter_readout(char (*lines)[FILTER_LINE_BUF], const FilterFigures &fig) {
    // The deepest width measured names its level; else the one asked for.
    const int deep = fig.deep_db != 0 ? fig.deep_db : static_cast<int>(DEEP_WIDTHS_DB[0]);
    char deep_label[FILTER_LINE_BUF], shape_label[FILTER_LINE_BUF];
    std::snprintf(deep_label, sizeof deep_label, "BW%d", deep);
    std::snprintf(shape_label, sizeof shape_label, "SF%d/6", deep);
    put_freq(lines[0], fig.mode == FILTER_NOTCH ? "Notch" : "Fc", fig.center);
    put_freq(lines[1], "BW3", fig.bw_3db);
    put_freq(lines[2], "BW6", fig.bw_6db);
    put_freq(lines[3], deep_label, fig.bw_deep);
    put_number(lines[4], shape_label, fig.shape_factor, 2, "");
    put_number(lines[5], "Q", fig.q, 1, "");
    put_number(lines[6], "IL", fig.insertion_loss, 2, " dB");
    put_number(lines[7], "Ripple", fig.ripple, 2, " dB");
}

void filter_readout_take(const FilterFigures &figures) {
    kept = figures;
    draw_filter_readout(false);
}

void draw_filter_readout(bool force) {
    if (settings.classic) return;
    char lines[FILTER_LINES][FILTER_LINE_BUF] = {};
    if (readout_on()) {
        FilterFigures fig = kept;
        // Figures of another mode are not this one's: the labels stand alone until a pass.
        if (fig.mode != settings.filter_analysis)
            fig = FilterFigures{.mode = settings.filter_analysis};
        format_filter_readout(lines, fig);
    }
    if (!force && std::memcmp(lines, shown, sizeof lines) == 0) return;
    std::memcpy(shown, lines, sizeof lines);
    const int top = readout_top();
    clear_box(READOUT_LEFT, top, getmaxx(), getmaxy());
    setcolor(CYAN);
    for (int k = 0; k < FILTER_LINES; k++)
        if (lines[k][0] != '\0') outtextxy(READOUT_LEFT, top + k * READOUT_PITCH, lines[k]);
}
