#include "sweep/trace.h"

#include <algorithm>
#include <cmath>

#include "display/font.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/text_output.h"
#include "measure/level.h"
#include "setup/settings.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"

int16_t trace_mem[TRACE_SLOTS][SWEEP_POINTS];
int16_t trace_mem_on[TRACE_SLOTS];
int16_t trace_store_request[TRACE_SLOTS];

namespace {

int last_stored = 0;

constexpr double HALF_ROW = 0.5;
constexpr double DB_PER_VOLTAGE_DECADE = 20.0;
constexpr int CRT_HEIGHT = CRT_BOTTOM - CRT_TOP;

// A stored segment starting at or beyond this row is not drawn in the plain mode.
constexpr int STORED_START_LIMIT = 16000;
// Under the bandwidth panel: segments reaching this row are drawn, raised to PANEL_CLIP_ROW.
constexpr int PANEL_REACH_ROW = BW_PANEL_BOTTOM;
constexpr int PANEL_CLIP_ROW = BW_PANEL_BOTTOM + 1;

// The slot digits stand beside the stored traces at point LABEL_POINT.
constexpr int LABEL_POINT = 10;
constexpr int LABEL_COLUMN = 63;
constexpr int LABEL_RAISE = 8;
constexpr int LABEL_TOP = 52;
constexpr int LABEL_BOTTOM = 361;
// A memory without levels (an addition) keeps its rows whatever the settings: a mark in
// the cell beside its digit says so. It is drawn once the pass has rebuilt the columns
// under that cell, so that they do not wipe it.
constexpr int ROWS_MARK_COLUMN = LABEL_COLUMN + FONT_CELL;
constexpr int ROWS_MARK_POINT = LABEL_POINT + FONT_CELL;
constexpr char ROWS_MARK = '*';
// The digits were drawn in the pass under way.
bool digits_drawn = false;

// Cuts the fraction of an unclamped row and keeps it on the graticule, whatever its size.
int clamp_row(double row) {
    if (std::isnan(row)) return CRT_BOTTOM;
    const double cut = std::trunc(row);
    if (cut <= CRT_TOP) return CRT_TOP;
    if (cut >= CRT_BOTTOM) return CRT_BOTTOM;
    return static_cast<int>(cut);
}

double adc_row(int level) {
    const double mV = level + settings.mVoffset;
    // Without a scale every positive voltage is off the top and the rest sits on the bottom,
    // the limit of an ever smaller scale.
    if (settings.mVperdiv == 0) return mV > 0 ? CRT_TOP : CRT_BOTTOM;
    return CRT_BOTTOM - (CRT_DIV * mV / settings.mVperdiv - HALF_ROW);
}

double linear_row(int level) {
    const double lin_volts =
        std::pow(10.0, (level / HUNDREDTHS - settings.refline) / DB_PER_VOLTAGE_DECADE);
    return (1 - lin_volts) * CRT_HEIGHT + CRT_TOP + HALF_ROW;
}

double db_row(int level) {
    const double dBm = level / HUNDREDTHS - settings.refline;
    return CRT_TOP - (CRT_DIV * dBm / settings.dBperdiv - HALF_ROW);
}

void store_segment(int prev_x, int x, int prev_y, int cur_y) {
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        if (!trace_store_request[slot]) continue;
        for (int p = prev_x; p < x; p++)
            trace_mem[slot][p] = static_cast<int16_t>(prev_y);
        trace_mem[slot][x] = static_cast<int16_t>(cur_y);
    }
}

void draw_segment(int prev_x, int x, int y1, int y2) {
    line(CRT_LEFT + prev_x, y1, CRT_LEFT + x, y2);
}

// Draws a segment below the bandwidth panel: one that reaches row PANEL_REACH_ROW is drawn
// with its ends raised no higher than the panel's bottom; one wholly above it is not drawn.
void draw_panel_clipped(int prev_x, int x, int y1, int y2) {
    if (y1 == NO_ROW || y2 == NO_ROW) return;
    if (y1 < PANEL_REACH_ROW && y2 < PANEL_REACH_ROW) return;
    if (y1 < PANEL_CLIP_ROW) y1 = PANEL_CLIP_ROW;
    if (y2 < PANEL_CLIP_ROW) y2 = PANEL_CLIP_ROW;
    draw_segment(prev_x, x, y1, y2);
}

} // namespace

void draw_trace_segment(int prev_x, int x, int y1, int y2) {
    if (settings.do_BW && x >= BW_PANEL_LEFT_POINT)
        draw_panel_clipped(prev_x, x, y1, y2);
    else
        draw_segment(prev_x, x, y1, y2);
}

namespace {

void draw_panel_mode(int prev_x, int x, int prev_y, int cur_y) {
    setcolor(BROWN);
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        if (trace_mem_on[slot])
            draw_panel_clipped(prev_x, x, trace_mem[slot][prev_x], trace_mem[slot][x]);
    setcolor(YELLOW);
    draw_panel_clipped(prev_x, x, prev_y, cur_y);
}

void draw_plain_mode(int prev_x, int x, int prev_y, int cur_y) {
    setcolor(BROWN);
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        if (!trace_mem_on[slot]) continue;
        const int w1 = trace_mem[slot][prev_x];
        const int w2 = trace_mem[slot][x];
        if (w1 == NO_ROW || w2 == NO_ROW) continue;
        if (w1 > CRT_TOP && w1 < STORED_START_LIMIT) draw_segment(prev_x, x, w1, w2);
    }
    if (prev_y != NO_ROW && cur_y != NO_ROW) {
        setcolor(YELLOW);
        draw_segment(prev_x, x, prev_y, cur_y);
    }
}

int label_row(int slot) {
    return std::clamp(trace_mem[slot][LABEL_POINT] - LABEL_RAISE, LABEL_TOP, LABEL_BOTTOM);
}

void draw_slot_digits() {
    setcolor(CYAN);
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        if (!trace_mem_on[slot]) continue;
        int lab_x = LABEL_COLUMN;
        int lab_y = label_row(slot);
        gr_putch(&lab_x, &lab_y, '1' + slot);
    }
}

void draw_rows_marks() {
    setcolor(CYAN);
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        if (!trace_mem_on[slot] || slot_levels[slot].valid) continue;
        int lab_x = ROWS_MARK_COLUMN;
        int lab_y = label_row(slot);
        gr_putch(&lab_x, &lab_y, ROWS_MARK);
    }
}

} // namespace

int l2y(int level) {
    if (level == NO_LEVEL) return NO_ROW;
    double row;
    if (settings.linear)
        row = linear_row(level);
    else if (settings.ADC_mode)
        row = adc_row(level);
    else
        row = db_row(level);
    return clamp_row(row);
}

void trace(int prev_x, int x, int prev_y, int cur_y) {
    // Indexes into the trace memory: a call outside the sweep's points does nothing.
    if (prev_x < 0 || x >= SWEEP_POINTS || prev_x > x) return;
    store_segment(prev_x, x, prev_y, cur_y);
    if (settings.do_BW && x >= BW_PANEL_LEFT_POINT)
        draw_panel_mode(prev_x, x, prev_y, cur_y);
    else
        draw_plain_mode(prev_x, x, prev_y, cur_y);
    if (prev_x == 0) digits_drawn = false;
    if (x == LABEL_POINT && settings.trace_labels) {
        draw_slot_digits();
        digits_drawn = true;
    }
    if (digits_drawn && !settings.classic && prev_x < ROWS_MARK_POINT && x >= ROWS_MARK_POINT)
        draw_rows_marks();
}

void blank_trace_mem(int no) {
    if (no < 0 || no >= TRACE_SLOTS) return;
    drop_slot_levels(no);
    for (int p = 0; p < SWEEP_POINTS; p++)
        trace_mem[no][p] = NO_ROW;
}

void complete_trace_stores(const SweepPass &pass) {
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        if (!trace_store_request[slot]) continue;
        trace_store_request[slot] = 0;
        trace_mem_on[slot] = 1;
        take_pass_levels(pass, &slot_levels[slot]);
        denormalize_levels(&slot_levels[slot]);
        last_stored = slot + 1;
    }
}

int last_stored_memory() {
    return last_stored;
}

void trace_point_done(const SweepPass &pass, int i, bool measured) {
    // Point 0 starts the trace; a skipped point is crossed by the next segment.
    if (measured && i > 0) trace(pass.prev_x, i, pass.rows[pass.prev_x], pass.rows[i]);
}

void trace_pass_ended(const SweepPass &pass) {
    if (pass.complete && !pass.records_only) complete_trace_stores(pass);
}
