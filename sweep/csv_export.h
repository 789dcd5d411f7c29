// CSV files of the levels (an addition): the last complete pass, every shown trace memory
// that holds levels, and with a limit mask the limits and the margin at every point.
#pragma once

// Writes the file through the one file writer; false, with errno telling why, when it
// cannot be written (an older file of that name stays whole).
bool write_levels_csv(const char *fname);
