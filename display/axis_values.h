// Values on the graticule's axes (additions): the level at each horizontal grid line in
// the left margin, and the start and stop frequency under the graticule's edges. Also the
// short frequency text the additions' readings use.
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
// A frequency in freq_s's unit for its size, without blanks, the unit straight after the
// number: all of freq_s's decimals less the trailing zeros ("10.651MHz", "-455kHz"), or,
// with digits > 0, that many significant digits ("338.4kHz").
void short_frequency_text(char *out, size_t size, double f, int digits);
// A number with at most the given decimals, trailing zeros dropped, a plus sign above zero
// when signed is set ("+6", "-2.5", "0.5").
void short_number_text(char *out, size_t size, double v, int decimals, bool signed_text);

// The frequency of point p on grid.
double grid_frequency(const SweepGrid &grid, int p);

// The level at each horizontal grid line, as the trace maps levels to rows: dBm in the
// level display (linear display included), mV in ADC mode. Clears the margin first.
void draw_level_axis();
// The level (dBm, or mV in ADC mode) that the trace shows on grid line k (0 at the top);
// false when that line stands for no level (the bottom of the linear display).
bool grid_line_level(int k, double *level);
// The text beside grid line k: its level with the decimals the reference line and the
// scale need, in at most the margin's width; false when the line has no level.
bool grid_line_text(int k, char *out, size_t size);

// The first and last point's frequency under the graticule's left and right edges, in the
// label row. In a logarithmic sweep they give way to the decade labels of the pass: each
// keeps clear of them, moving out beside the graticule if need be, or is left out.
// Called after the label row was cleared at the start of a sweep call.
void draw_edge_frequencies(const SweepGrid &grid, int points);
