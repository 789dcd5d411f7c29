// Limit masks (an addition): upper and lower limit segments in dBm over frequency, drawn
// on the graticule and checked against every complete pass. The mask file holds one
// segment a line: "upper" or "lower", start and stop frequency (as the f command reads
// them, unit letters included), and the limit at start and at stop (straight between).
// Lines starting with '#' or '*', and empty lines, are comments.
#pragma once

#include <cstddef>

#include "display/axis_values.h"
#include "sweep/trace.h"

// A mask made from a reference trace takes one or two segments a point.
constexpr int MAX_LIMIT_SEGMENTS = 4096;

enum class LimitKind { upper, lower };

struct LimitSegment {
    LimitKind kind;
    double f_start, f_stop;         // kHz, f_start <= f_stop
    double level_start, level_stop; // dBm
};

struct LimitMask {
    int count = 0;
    LimitSegment segments[MAX_LIMIT_SEGMENTS];
};

extern LimitMask limit_mask;
// F12: the loaded mask is shown and checked.
extern bool mask_enabled;

// One line of a mask file: false with why (a sentence without its line number) when it
// is refused; is_segment is false for comments and empty lines. line may be changed.
constexpr int MASK_WHY_BUF = 160;
bool parse_limit_line(char *line, LimitSegment *segment, bool *is_segment, char *why);
// Reads the mask file into mask: 0, or EXIT_FATAL_STARTUP after a console message naming
// the file and the line.
int load_limit_mask(const char *fname, LimitMask *mask);

// The strictest limits of mask at f: upper +inf and lower -inf where no segment covers
// it. False when none does.
bool limits_at(const LimitMask &mask, double f, double *upper, double *lower);
// How far level keeps inside the limits (dB, below zero when it breaks one).
double limit_margin(double level, double upper, double lower);

// The mask is drawn and checked now: loaded, switched on, not classic, a level display.
bool mask_active();

// The outcome of the last complete pass that was checked.
struct MaskVerdict {
    bool checked = false; // a complete pass was checked since the mask came on
    int points = 0;       // points the mask covered in it
    int failed = 0;       // points that broke it
    double worst_margin = 0;
    double worst_f = 0; // kHz
};
MaskVerdict mask_verdict();
// A scripted run's last complete pass failed the mask.
bool mask_failed();

// The mask as an observer of the passes (sweep_pass.h).
struct SweepPass;
// A sweep call begins on the pass's grid: the limits of every point, and their rows.
void mask_sweep_begun(const SweepPass &pass);
// The sweep has drawn point i (measured: read in this pass, not held over a skip): the
// mask's piece there is drawn, and a reading that breaks it is marked and counted.
void mask_point(const SweepPass &pass, int i, bool measured);
extern bool mask_on_in_sweep; // mask_active() when the sweep call began
inline void mask_point_done(const SweepPass &pass, int i, bool measured) {
    if (mask_on_in_sweep) mask_point(pass, i, measured);
}
// The end of a pass: a complete one gives the verdict.
void mask_pass_ended(const SweepPass &pass);
// F12.
void toggle_mask();
// The verdict to the status line.
void show_mask_verdict();
// Forgets the mask and its verdict (tests).
void mask_clear();
