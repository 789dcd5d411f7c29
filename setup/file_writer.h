// The one way the program writes a file. The new contents go to a temporary file beside
// the target and replace it only when they are complete and on disk, so a failure at any
// point leaves the old file as it was:
// - a file the user may not write is refused, as opening it for writing would be;
// - a symbolic link is written through: its target gets the contents, the link stays;
// - the file keeps its permission bits, and its owner and group where we may set them;
// - a target that is not a regular file (a device, a named pipe) is written as a plain
//   open for writing would, and so is a writable file in a folder where no temporary file
//   can be made (there a failure part way cannot be undone);
// - temporary files are always created new, named ".<name>.trolmer-XXXXXX" with a random
//   tail; the next write of the same file removes the ones a killed run left behind.
// A file is written in chunks: fw_open, any number of fw_write / fw_printf, then fw_commit
// or fw_abandon. No function prints anything: the caller reports with its own message.
#pragma once

#include <cstddef>
#include <cstdio>

#include "setup/text_limits.h"

struct FileWriter {
    FILE *file = nullptr; // open from fw_open until fw_commit or fw_abandon
    bool replace = false; // writing temp, which is renamed over target at the commit
    bool created = false; // writing target in place, a file this writer created
    bool sync = false;    // the contents must reach the disk before the commit succeeds
    int error = 0;        // errno of the first failure
    char target[PATH_BUF];
    char temp[PATH_BUF];
};

// Starts writing path. False when that cannot start; errno tells why.
bool fw_open(FileWriter *w, const char *path);

// Appends to the new contents. After a failure every further call fails as well, and so
// does the commit.
bool fw_write(FileWriter *w, const void *data, size_t n);
bool fw_printf(FileWriter *w, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Flushes the contents to the disk and puts them in place. False, with the old file left
// as it was and errno set, when anything failed since fw_open.
bool fw_commit(FileWriter *w);

// Drops the new contents: a file being replaced stays untouched, a file this writer
// created in place is removed (one written in place over its old contents keeps what was
// written).
void fw_abandon(FileWriter *w);
