// Text files read in pieces: the next piece of a line holds at most a given number of
// characters, where a line end (LF or CR LF) counts as one of them and ends the piece, so
// the rest of a longer line is left for the next read.
#pragma once

#include <cstdio>

enum class LineEnd { none, lf, crlf };

// What a reader may still take from its file, in bytes. A file larger than any real one of
// its kind (a device that never ends, a line that never ends) runs it out: from then on the
// file reads as ended, and exceeded tells the reader to refuse it.
struct ReadBudget {
    long left;
    bool exceeded = false;
};

// The largest files the readers take: many times any real one, small enough to be read in
// a moment.
constexpr long MAX_SETUP_FILE_BYTES = 1L << 20;
constexpr long MAX_CAL_FILE_BYTES = 4L << 20;
constexpr long MAX_GEN_CORR_FILE_BYTES = 1L << 20;
constexpr long MAX_TRACE_FILE_BYTES = 1L << 20;
constexpr long MAX_HELP_FILE_BYTES = 1L << 20;
constexpr long MAX_LIMIT_MASK_FILE_BYTES = 4L << 20;
constexpr long MAX_TRACE_LEVELS_FILE_BYTES = 1L << 20;
constexpr long MAX_KEY_SCRIPT_BYTES = 16L << 20;

// Reads the next piece into buf (no terminator is added): at most limit characters, the
// line end included. Every character but the line end is kept, lone CRs and NUL bytes too;
// *end tells which line end ended the piece (none when it filled up or the file ended
// first). Returns the piece's length, or -1 when the file has nothing left. With a budget,
// what is read is taken from it.
int read_text_piece(FILE *f, char *buf, int limit, LineEnd *end, ReadBudget *budget = nullptr);

// The same as a string for the readers that never keep a CR: a lone CR is dropped without
// counting towards limit, and buf, which must hold limit + 1 characters, is terminated.
int read_string_piece(FILE *f, char *buf, int limit, ReadBudget *budget = nullptr);
