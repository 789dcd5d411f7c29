// Values on the graticule's axes (additions): the level at each horizontal grid line in
// the left margin, and the start and stop frequency under the graticule's edges.
#pragma once

#include <cstddef>

// The frequency grid of a sweep call: point p lies at start * step^p (logarithmic sweep)
// or at start + p * step.
struct SweepGrid {
    bool log;
    double start; // kHz
    double step;
};

// A frequency as freq_s gives it, without its leading blanks and with a sign below zero
// (a generator offset can give one).
void frequency_text(char *out, size_t size, double f);

// The frequency of point p on grid.
double grid_frequency(const SweepGrid &grid, int p);

// The level at each horizontal grid line, as the trace maps levels to rows: dBm in the
// level display (linear display included), mV in ADC mode. Clears the margin first.
void draw_level_axis();
// The level (dBm, or mV in ADC mode) that the trace shows on grid line k (0 at the top);
// false when that line stands for no level (the bottom of the linear display).
bool grid_line_level(int k, double *level);

// The first and last point's frequency under the graticule's left and right edges, in the
// label row; in a logarithmic sweep one is left out where a decade label takes its place.
// Called after the label row was cleared at the start of a sweep call.
void draw_edge_frequencies(const SweepGrid &grid, int points);
