#include "sweep/limit_mask.h"

#include <algorithm>
#include <cmath>

#include "display/graphics.h"
#include "display/graticule.h"
#include "display/status_line.h"
#include "display/text_output.h"
#include "measure/level.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"

LimitMask limit_mask;
bool mask_enabled = true;
bool mask_on_in_sweep = false;

namespace {

constexpr int MASK_COLOUR = 13; // light magenta
constexpr int FAIL_COLOUR = 12; // light red, the warning colour of the status line
constexpr int FAIL_MARK_HALF = 2;

double upper_at[SWEEP_POINTS];
double lower_at[SWEEP_POINTS];
// The rows of each point's limit lines, as drawn.
RowRun upper_line[SWEEP_POINTS];
RowRun lower_line[SWEEP_POINTS];

// The pass under way.
int pass_points = 0;
int pass_failed = 0;
double pass_worst = 0;
double pass_worst_f = 0;

MaskVerdict verdict;

int limit_row(double dBm) {
    return l2y(static_cast<int>(std::lround(dBm * HUNDREDTHS)));
}

bool under_panel(int i, int row) {
    return settings.do_BW && i >= BW_PANEL_LEFT_POINT && row <= BW_PANEL_BOTTOM;
}

bool is_empty(const RowRun &run) {
    return run.top > run.bottom;
}

// The rows a limit's line takes at a point: from the row of low up to that of high.
RowRun line_rows(double low, double high) {
    RowRun run;
    const int top = limit_row(high), bottom = limit_row(low);
    if (top != NO_ROW && bottom != NO_ROW) {
        run.top = top;
        run.bottom = bottom;
    }
    return run;
}

// The way from own's rows to another's that lies apart from them: from own's nearer end y
// to the other's nearer end. False when the two meet.
bool way_between(const RowRun &own, const RowRun &other, int *y, int *from) {
    if (other.top > own.bottom) {
        *y = own.bottom;
        *from = other.top;
    } else if (other.bottom < own.top) {
        *y = own.top;
        *from = other.bottom;
    } else {
        return false;
    }
    return true;
}

// The rows of point x's column that a limit's line takes: its own rows (one, or a step's
// whole height) and its share of the way to each neighbour's, so that a change between
// two points is drawn as one vertical line that the two columns share.
RowRun limit_run(const RowRun *lines, int x) {
    const RowRun own = lines[x];
    RowRun run = own;
    if (is_empty(own)) return run;
    int y, from;
    // Towards the left neighbour this column takes the far half of the way, towards the
    // right one the near half, the middle row included.
    if (x > 0 && !is_empty(lines[x - 1]) && way_between(own, lines[x - 1], &y, &from)) {
        const int mid = from + (y - from) / 2;
        const int end = mid + (y > from ? 1 : -1);
        run.top = std::min(run.top, end);
        run.bottom = std::max(run.bottom, end);
    }
    if (x < LAST_POINT && !is_empty(lines[x + 1]) && way_between(own, lines[x + 1], &y, &from)) {
        const int mid = y + (from - y) / 2;
        run.top = std::min(run.top, mid);
        run.bottom = std::max(run.bottom, mid);
    }
    return run;
}

// The mask as the graticule's overlay: every column rebuilt from now on shows it.
void place_overlay(bool shown) {
    set_overlay_colour(MASK_COLOUR);
    for (int x = 0; x < SWEEP_POINTS; x++) {
        RowRun runs[OVERLAY_RUNS];
        if (shown) {
            runs[0] = limit_run(upper_line, x);
            runs[1] = limit_run(lower_line, x);
        }
        set_column_overlay(x, runs);
    }
}

void publish() {
    if (!mask_active())
        status_set_mask(MaskStatus::none, 0, 0);
    else if (!verdict.checked)
        status_set_mask(MaskStatus::waiting, 0, 0);
    else if (verdict.points == 0)
        status_set_mask(MaskStatus::no_points, 0, 0);
    else
        status_set_mask(verdict.failed > 0 ? MaskStatus::fail : MaskStatus::pass,
                        verdict.worst_margin, verdict.worst_f);
}

} // namespace

bool mask_active() {
    return limit_mask.count > 0 && mask_enabled && !settings.classic && !settings.ADC_mode;
}

MaskVerdict mask_verdict() {
    return verdict;
}

bool mask_failed() {
    return mask_active() && verdict.checked && verdict.failed > 0;
}

void mask_sweep_begun(const SweepPass &pass) {
    const SweepGrid &grid = pass.grid;
    mask_on_in_sweep = mask_active();
    pass_points = 0;
    pass_failed = 0;
    if (mask_on_in_sweep) {
        for (int p = 0; p < SWEEP_POINTS; p++) {
            const double f = grid_frequency(grid, p);
            limits_at(limit_mask, f, &upper_at[p], &lower_at[p]);
            upper_line[p] = lower_line[p] = RowRun{};
            double low, high;
            if (limit_line_at(limit_mask, LimitKind::upper, f, &low, &high))
                upper_line[p] = line_rows(low, high);
            if (limit_line_at(limit_mask, LimitKind::lower, f, &low, &high))
                lower_line[p] = line_rows(low, high);
        }
    }
    place_overlay(mask_on_in_sweep);
}

void mask_point(const SweepPass &pass, int i, bool measured) {
    if (i == 0) {
        pass_points = 0;
        pass_failed = 0;
    }
    // The mask itself is drawn with the graticule's columns, under the trace.
    if (!measured || !has_reading(pass, i)) return;
    if (!std::isfinite(upper_at[i]) && !std::isfinite(lower_at[i])) return;
    const double margin = limit_margin(pass.trace_r[i], upper_at[i], lower_at[i]);
    if (pass_points == 0 || margin < pass_worst) {
        pass_worst = margin;
        pass_worst_f = pass.trace_f[i];
    }
    ++pass_points;
    if (margin >= 0) return;
    ++pass_failed;
    const int y = l2y(static_cast<int>(std::lround(pass.trace_r[i] * HUNDREDTHS)));
    if (under_panel(i, y)) return;
    setcolor(FAIL_COLOUR);
    line(CRT_LEFT + i, std::max(y - FAIL_MARK_HALF, CRT_TOP + 1), CRT_LEFT + i,
         std::min(y + FAIL_MARK_HALF, CRT_BOTTOM - 1));
}

void mask_pass_ended(const SweepPass &pass) {
    if (!mask_on_in_sweep || !pass.complete) return;
    verdict.checked = true;
    verdict.points = pass_points;
    verdict.failed = pass_failed;
    verdict.worst_margin = pass_worst;
    verdict.worst_f = pass_worst_f;
    publish();
}

void toggle_mask() {
    if (limit_mask.count == 0) return;
    mask_enabled = !mask_enabled;
    // A verdict holds for the mask as it was checked: off and on again starts afresh.
    verdict = MaskVerdict{};
    publish();
}

void show_mask_verdict() {
    publish();
}

void mask_clear() {
    limit_mask.count = 0;
    mask_enabled = true;
    mask_on_in_sweep = false;
    verdict = MaskVerdict{};
    place_overlay(false);
    publish();
}
