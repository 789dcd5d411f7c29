// Who is told of the sweep's passes, in one table: the average over passes, the
// normalisation, the analysis panel, the live trace and its stores, the levels behind the
// trace memories, the CSV file's settings, the limit mask, the hold trace, the filter
// analysis, the edge frequencies, the markers and the status line; and the transformations
// of the readings (the average, then the normalisation), in another.
#pragma once

// Puts the table in place for the sweeps (start-up, and whatever else runs sweeps: tests,
// benchmarks).
void install_pass_observers();
