// The setup file: key=value lines, "*" comments, a "[DATA]" line ending the settings area.
#pragma once

// Work file of every rewrite, in the current directory.
constexpr const char *WORK_FNAME = "trolmer.wrk";

// The value of the first line of key (case-insensitive prefix match), or "" when there is
// none. Points into a static buffer that the next call overwrites.
char *get_set_string(const char *key);

// Rewrites every line of key with "key=new_value". Does nothing in read-only setup mode.
// A rewrite that cannot be completed leaves the setup file as it was and is reported.
void update_set_string(const char *key, const char *new_value);
