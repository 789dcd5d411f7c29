// The trace memory, level-to-row mapping and trace plotting.
#pragma once

#include <cstdint>

constexpr int SWEEP_POINTS = 401;
constexpr int TRACE_SLOTS = 8;
constexpr int NO_ROW = -1;

extern int16_t trace_mem[TRACE_SLOTS][SWEEP_POINTS];
extern int16_t trace_mem_on[TRACE_SLOTS];
extern int16_t trace_store_request[TRACE_SLOTS];

int l2y(int level);
void trace(int prev_x, int x, int prev_y, int cur_y);
void blank_trace_mem(int no);
// The end of a complete pass: every slot waiting for a store now holds it and is shown,
// with the levels of the pass beside its rows.
void complete_trace_stores();
