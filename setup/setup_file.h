// The setup file: key=value lines, "*" comments, a "[DATA]" line ending the settings area.
// The file is read in pieces of at most PIECE_CHARS characters (a line end, LF or CR LF,
// counting as one of them when it fits); every piece is judged on its own as a line.
#pragma once

#include <cstddef>

#include "setup/text_limits.h"

// The command line's choices, set once at start-up.
extern char prefix[PATH_BUF];    // directory of the running binary, with its trailing '/'
extern char SET_FNAME[PATH_BUF]; // the setup file used for the whole run
extern int demo;                 // read-only setup mode: the setup file is never written

constexpr int PIECE_CHARS = 77;
constexpr const char *UPDATE_FAILED = "Cannot update setup file!";

// The value of the first line of key (case-insensitive prefix match), or "" when there is
// none. Points into a static buffer that the next call overwrites. A setup file whose
// settings area is larger than any real one (MAX_SETUP_FILE_BYTES) is read only that far,
// and setup_file_too_long is set.
//
// Between setup_file_hold and setup_file_release (start-up's loading) the file is opened
// once for all the lookups: its settings area is kept in its pieces and read again only when
// the file has changed (or been rewritten) since. A setup file that is not a regular file
// (a pipe such as /dev/stdin or a process substitution, a named pipe, a device) gives its
// contents only once: the first look at it keeps them and says so on the console, and every
// lookup after reads what it kept. Such a setup file is never rewritten.
char *get_set_string(const char *key);
void setup_file_hold();
void setup_file_release();
extern bool setup_file_too_long;

// Rewrites every line of key with "key=new_value". Does nothing in read-only setup mode.
// A rewrite that cannot be completed leaves the setup file as it was and is reported
// (UPDATE_FAILED, the file's name and the reason). Only a regular file is rewritten.
//
// The new contents are written in full through the file writer (setup/file_writer.h),
// whose temporary file beside the setup file is the work file of the rewrite: the setup
// file keeps its modes and owner, a symbolic link to it stays and its target is rewritten,
// and a setup file the user may not write is not rewritten.
// A rewritten line keeps its line end (LF or CR LF); new_value ends at its first CR or LF.
void update_set_string(const char *key, const char *new_value);

// A key and the value its lines get.
struct SetValue {
    const char *key;
    const char *value;
};
// Rewrites the lines of n keys in one rewrite, as update_set_string would one after the
// other: the setup file is either wholly as it was or has every new value.
void update_set_strings(const SetValue *values, size_t n);

// True when path opens for reading and is not a directory: the test that decides where a
// setup or calibration file is found.
bool file_opens(const char *path);
// The same test for a setup file, which takes the copy of one that gives its contents once
// (see get_set_string), so that looking for it loses nothing.
bool setup_file_opens(const char *path);

// dst = dir followed by name. False, with dst emptied, when that does not fit size bytes.
bool join_path(char *dst, size_t size, const char *dir, const char *name);
