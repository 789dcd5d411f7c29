// The search for the highest or the lowest reading of a pass, shared by the markers (Home,
// End) and the analysis panel. Equal levels go to the later point: the panel's Fmax and
// Fmin name that point, and a marker put on the peak stands where Fmax says.
#pragma once

// A level at or below this is one of the sweeps' marks (not measured, out of band), not a
// reading.
constexpr double READINGS_ABOVE = -98.99;

enum class Extreme { highest, lowest };

// The point of levels[0 .. points - 1] (dB) that holds the highest or the lowest reading,
// the later of equal ones; -1 when none holds a reading.
int extreme_point(const double *levels, int points, Extreme which);

// The same within the band of points from a to b, both included, in either order; an end
// may lie beyond the levels (below 0 or at points and above), and the band is then cut at
// their edge. -1 when no point of the band holds a reading.
int extreme_point_between(const double *levels, int points, int a, int b, Extreme which);
