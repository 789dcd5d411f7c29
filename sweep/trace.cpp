#include "sweep/trace.h"

int16_t trace_mem[TRACE_SLOTS][SWEEP_POINTS];
int16_t trace_mem_on[TRACE_SLOTS];
int16_t trace_store_request[TRACE_SLOTS];
