// The logarithmic sweep: points in equal frequency ratios around the centre.
#pragma once

void log_sweep(int points);

// The frequency grid of one call: point 0 at lstart, every next point freq_mult times higher.
struct LogGrid {
    double lstart;
    double freq_mult;
};

// The two halves of a call, for callers that run a given number of passes (the
// benchmarks); log_sweep() is the start followed by passes until a key is waiting.
LogGrid log_sweep_begin(int points);
// The grid of a logarithmic sweep of points on the current centre and decades.
LogGrid log_grid(int points);
// One pass; true when it ran to its last point without a key arriving. Without a positive
// centre frequency the pass measures and draws nothing.
bool log_sweep_pass(int points, const LogGrid &grid);
