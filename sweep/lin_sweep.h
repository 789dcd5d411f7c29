// The linear sweep: points in equal frequency steps across the span, and the minimum mode.
#pragma once

void sweep(int points);

// The two halves of a sweep call, for callers that run a given number of passes (the
// benchmarks); sweep() is the start followed by passes until a key is waiting.
// The start of a call returns the frequency step between neighbouring points.
double lin_sweep_begin(int points);
// One pass; true when it ran to its last point without a key arriving.
bool lin_sweep_pass(int points, double freq_incr);
