// The levels behind the trace memories and the latest complete pass: frequency and real
// level of every point, so that stored traces can be written out in numbers and drawn at
// their levels whatever the scale they were stored at. A memory without levels (read from
// a trace text file, or from a save file without them) keeps the rows it holds.
#pragma once

#include <cmath>
#include <cstdio>

#include "sweep/trace.h"

// The points of one trace in numbers. level is NaN where the point has no reading.
struct TraceLevels {
    bool valid = false;         // the slot holds levels of the rows beside it
    bool adc = false;           // levels in mV (ADC mode) rather than dBm
    double f[SWEEP_POINTS];     // kHz
    double level[SWEEP_POINTS]; // dBm, or mV in ADC mode
    // Which taking of levels this is: every pass taken and every file read gives a new one,
    // so that what was measured against a memory knows when the memory changed.
    unsigned long serial = 0;
};

extern TraceLevels slot_levels[TRACE_SLOTS];
// The last pass that ran to its end.
extern TraceLevels last_pass_levels;

inline bool has_level(const TraceLevels &t, int p) {
    return !std::isnan(t.level[p]);
}

// True when t's points lie at the frequencies of grid_f's points.
bool levels_on_grid(const TraceLevels &t, const double *grid_f);
// True when the points of a and b (SWEEP_POINTS frequencies each) are those of one sweep:
// equal to a part in a thousand million, as two passes at the same settings compute them.
bool same_frequencies(const double *a, const double *b);

// The graticule row of a level (dBm, or mV when adc) on the display now, or NO_ROW for NaN.
int level_row(double level, bool adc);

struct SweepPass;
// A sweep call begins: every memory that holds levels takes the rows they give at the
// frequencies of the pass's points and on the display now, relative to the memory the
// pass is normalised to where it is (an addition: on the classic screen the rows stay as
// stored).
void levels_sweep_begun(const SweepPass &pass);
// Takes the pass's per-point results into t: the levels of its trace_r at the frequencies
// of its grid (a point skipped in the first pass has no other), in its units.
void take_pass_levels(const SweepPass &pass, TraceLevels *t);
// The same of its raw_r: the readings as they came, before the transformations.
void take_pass_raw_levels(const SweepPass &pass, TraceLevels *t);
// The end of a pass: a complete one's levels become the latest.
void levels_pass_ended(const SweepPass &pass);
// The slot's rows no longer come from its levels (read from a text file, blanked).
void drop_slot_levels(int slot);

// The companion file of the save file (its name with LEVELS_EXT appended): the levels of
// every slot that has them, tagged with a checksum of the save file's bytes so that they
// are only taken back beside the rows they belong to.
constexpr const char *LEVELS_EXT = ".lvl";
// The checksum that ties the companion file to the save file's bytes.
unsigned long long save_file_checksum(const unsigned char *bytes, size_t n);
// Writes the companion of save_name; false, with errno telling why, when it cannot be
// written (the old file stays).
bool write_levels_file(const char *save_name, unsigned long long checksum);
// Reads the companion of save_name back into the slots when it belongs to a save file of
// that checksum. A missing file gives no levels in silence; one that does not match or
// cannot be read gives no levels and a console line. Returns true when levels were taken.
bool read_levels_file(const char *save_name, unsigned long long checksum);

// Opens a file of the trace memory (the save file, its levels file) for reading, or
// nullptr. A named pipe holds nothing of an earlier run: it is neither read nor waited for.
FILE *open_trace_memory_file(const char *name);
