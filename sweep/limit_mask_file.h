// Limit mask files (an addition): one segment a line, "upper" or "lower", start and stop
// frequency (as the f command reads them, unit letters included), and the limit at start
// and at stop. Lines starting with '#' or '*', and empty lines, are comments.
#pragma once

#include "sweep/limit_segments.h"

// One line of a mask file: false with why (a sentence without its line number) when it
// is refused; is_segment is false for comments and empty lines. line may be changed.
constexpr int MASK_WHY_BUF = 160;
bool parse_limit_line(char *line, LimitSegment *segment, bool *is_segment, char *why);
// Reads the mask file into mask: 0, or EXIT_FATAL_STARTUP after a console message naming
// the file and the line.
int load_limit_mask(const char *fname, LimitMask *mask);
