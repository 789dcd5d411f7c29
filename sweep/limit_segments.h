// Limit masks (an addition): the segments of a mask and the limits they set at a
// frequency. A segment is an upper or a lower limit in dBm from a start to a stop frequency,
// straight between the levels at its ends. One whose start and stop are the same frequency
// is a step: a vertical line there, which limits as strictly as its stricter end, as two
// segments meeting at a frequency do.
#pragma once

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

// The strictest limits of mask at f: upper +inf and lower -inf where no segment covers
// it. False when none does.
bool limits_at(const LimitMask &mask, double f, double *upper, double *lower);
// How far level keeps inside the limits (dB, below zero when it breaks one).
double limit_margin(double level, double upper, double lower);
// The levels (dBm) that the line of mask's limits of kind covers at f, as it is drawn: its
// strictest limit there, and the whole of every step at f. False where none of kind covers f.
bool limit_line_at(const LimitMask &mask, LimitKind kind, double f, double *low, double *high);
