// The one way the program writes a file. The new contents go to a temporary file beside
// the target and replace it only when they are complete and on disk, so a failure at any
// point leaves the old file as it was:
// - a file the user may not write is refused, as opening it for writing would be;
// - a symbolic link is written through: its target gets the contents, the link stays; a
//   link in a sticky folder that everyone may write is followed only when it is the
//   folder owner's or the user's own (setup/file_writer_links.h);
// - the file keeps its permission bits (put on once the contents are written, so that no
//   write clears a set-id bit), its owner and group, and its access ACL;
// - where a replacement could not keep all that (another user's file, a group the user is
//   not in, a file with other hard links, another user's file in a sticky folder), or where
//   no temporary file can be made (a folder the user may not write), the file is written in
//   place: the new contents are gathered apart and copied over the old ones at the commit,
//   the room for them taken first, so a failure before then leaves the old file as it was;
// - a target that is not a regular file (a device, a named pipe) is written as a plain
//   open for writing would, except that nothing waits without limit: a named pipe gets
//   PIPE_WAIT_MS for its reader to come and for it to take each next bytes, and no wait
//   begins or goes on after fw_stop_waiting (setup/file_writer_waits.h);
// - temporary files are always created new, named ".<name>.trolmer-XXXXXX" with a random
//   tail, and held (an flock lock) from their creation to their rename. A later write of
//   the same file removes those that nobody holds: the runs that made them have ended.
// A file is written in chunks: fw_open, any number of fw_write / fw_printf, then fw_commit
// or fw_abandon. No function prints anything: the caller reports with its own message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "setup/text_limits.h"

struct FileWriter {
    FILE *file = nullptr; // open from fw_open until fw_commit or fw_abandon
    bool replace = false; // writing temp, which is renamed over target at the commit
    bool created = false; // writing target in place, a file this writer created
    bool staged = false;  // file gathers the contents, copied over target (target_fd) at the commit
    bool sync = false;    // the contents must reach the disk before the commit succeeds
    bool set_mode = false; // mode goes on the file once its contents are written
    mode_t mode = 0;
    int target_fd = -1; // staged: target, open for writing
    int error = 0;      // errno of the first failure
    char target[PATH_BUF];
    char temp[PATH_BUF];
};

// Starts writing path. False when that cannot start; errno tells why.
bool fw_open(FileWriter *w, const char *path);

// Appends to the new contents. After a failure every further call fails as well, and so
// does the commit.
bool fw_write(FileWriter *w, const void *data, size_t n);
bool fw_printf(FileWriter *w, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Flushes the contents to the disk and puts them in place. False, with errno set, when
// anything failed since fw_open: a replaced file is then left as it was, and so is a file
// written in place unless the copy over it failed part way.
bool fw_commit(FileWriter *w);

// Drops the new contents: the old file stays untouched, a file this writer created in
// place is removed (a device or a pipe keeps what was written to it).
void fw_abandon(FileWriter *w);

// From now on no write waits for anything (a reader, a lock): a signal has asked the
// program to end. Safe to call from a signal handler.
void fw_stop_waiting();
