// CSV files of the levels (an addition): the last complete pass, every shown trace memory
// that holds levels, and with a limit mask the limits and the margin at every point; with
// the filter analysis on, its figures of that pass among the comments. Owns the settings of
// the last complete pass, which the file's header and comments describe, and with averaging
// on that pass's readings as they came (its raw_level column).
#pragma once

struct SweepPass;
// The end of a pass: the settings a complete one was swept with are kept beside its levels
// (see levels_pass_ended), whatever is changed before its file is written.
void csv_pass_ended(const SweepPass &pass);
// A complete pass has been kept since the start: there is something to write.
bool csv_pass_kept();

// Writes the file through the one file writer; false when there is no complete pass yet
// (nothing is written) or, with errno telling why, when the file cannot be written (an
// older file of that name stays whole).
bool write_levels_csv(const char *fname);
