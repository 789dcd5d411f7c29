// Text files read in pieces: the next piece of a line holds at most a given number of
// characters, where a line end (LF or CR LF) counts as one of them and ends the piece, so
// the rest of a longer line is left for the next read.
#pragma once

#include <cstdio>

enum class LineEnd { none, lf, crlf };

// Reads the next piece into buf (no terminator is added): at most limit characters, the
// line end included. Every character but the line end is kept, lone CRs and NUL bytes too;
// *end tells which line end ended the piece (none when it filled up or the file ended
// first). Returns the piece's length, or -1 when the file has nothing left.
int read_text_piece(FILE *f, char *buf, int limit, LineEnd *end);

// The same as a string for the readers that never keep a CR: a lone CR is dropped without
// counting towards limit, and buf, which must hold limit + 1 characters, is terminated.
int read_string_piece(FILE *f, char *buf, int limit);
