// The trace memory, level-to-row mapping and trace plotting.
#pragma once

#include <cstdint>

constexpr int SWEEP_POINTS = 401;
constexpr int TRACE_SLOTS = 8;
constexpr int NO_ROW = -1;

extern int16_t trace_mem[TRACE_SLOTS][SWEEP_POINTS];
extern int16_t trace_mem_on[TRACE_SLOTS];
extern int16_t trace_store_request[TRACE_SLOTS];

struct SweepPass;

int l2y(int level);
void trace(int prev_x, int x, int prev_y, int cur_y);
// One segment of a further trace in the colour set, kept below the bandwidth panel where
// the panel is shown, as the stored traces are.
void draw_trace_segment(int prev_x, int x, int y1, int y2);
void blank_trace_mem(int no);
// Every slot waiting for a store now holds the pass and is shown, with the levels of the
// pass beside its rows (as measured where the pass is normalised).
void complete_trace_stores(const SweepPass &pass);
// The memory (1 to TRACE_SLOTS) whose store completed last, or 0 before the first.
int last_stored_memory();

// The live trace as an observer of the passes: at a measured point the segment from the
// measured point before; at the end of a complete pass that shows its readings, the
// waiting stores.
void trace_point_done(const SweepPass &pass, int i, bool measured);
void trace_pass_ended(const SweepPass &pass);
