// Normalisation (an addition): the live trace shown as its level minus a trace memory's
// level at the same point, in dB relative to it (normalize=N). It owns the reference of
// the sweep call under way (the memory's level at every point of its grid) and that of the
// last complete pass, which the CSV file writes beside the pass. Which memory a sweep call
// normalises to is decided as it is laid out (PassSettings::normalize); a memory that does
// not fit the sweep turns normalisation off with a message.
#pragma once

#include <cstddef>

struct SweepPass;
struct TraceLevels;

// Why a memory cannot normalise a sweep.
enum class NormalizeRefusal {
    none,         // it can
    out_of_range, // no such memory
    adc_display,  // the display reads mV: a difference in dB means nothing there
    no_levels,    // the memory holds no levels (empty, or rows read from a trace file)
    adc_memory,   // its levels are mV
    other_grid,   // its points lie at other frequencies than the sweep's
};

// Why memory (numbered from 1) cannot normalise a sweep on grid_f, the display in ADC mode
// or not.
NormalizeRefusal normalize_refusal(int memory, const double *grid_f, bool adc_display);
// The message that says why, naming the memory; fits the message box.
void normalize_refusal_text(char *out, size_t size, int memory, NormalizeRefusal why);
// The memory a sweep call on grid_f is normalised to: normalize when that memory can
// normalise it, else 0 (always 0 with classic=1).
int normalize_memory_for(const double *grid_f);
// The serial of memory's levels (TraceLevels::serial), 0 for no memory.
unsigned long normalize_serial_of(int memory);

// The transformation of the readings: level less the reference at point i, kept above the
// marks so that it is never taken for one. Levels that are marks pass unchanged.
int normalize_level(const SweepPass &pass, int i, int level);
// What point p of the sweep call under way is shown relative to: the reference's level in
// dB where the call is normalised, else 0.
double normalize_offset(int p);
// The same for the last complete pass (what the CSV file writes).
double normalize_kept_offset(int p);
// Gives t, a normalised pass's levels, back their measured levels: what a trace memory
// stores.
void denormalize_levels(TraceLevels *t);

// The observer of the passes: takes the reference at the start of a sweep call (before the
// memories are placed relative to it), or says why the memory asked for cannot be one and
// turns normalisation off; keeps the reference of each complete pass.
void normalize_sweep_begun(const SweepPass &pass);
void normalize_pass_ended(const SweepPass &pass);
