// The file writer's waits (setup/file_writer.h): for the reader of a named pipe to come,
// for a reader to take the next bytes, for another writer to let go of a folder. Each wait
// lasts at most PIPE_WAIT_MS, and none begins or goes on once fw_stop_waiting has been
// called: a signal that ends the program is never held up by a file.
#pragma once

#include <cstdio>

// How long a pipe or device may keep the writer waiting: for a reader to open it, or to
// take the next bytes.
constexpr int PIPE_WAIT_MS = 10000;

// Opens path, a pipe or a device, for writing; the open itself never blocks, and a named
// pipe without a reader is waited for. Returns the descriptor (non-blocking), or -1 with
// errno: ENXIO when no reader came, EINTR when the wait was given up for a signal.
int open_for_stream(const char *path);

// A stream that writes to fd (from open_for_stream) and owns it. A write waits for the
// reader to take the bytes; a reader that never does fails it with ETIMEDOUT, a signal
// with EINTR, a reader that has gone with EPIPE (and no SIGPIPE ends the program).
FILE *waiting_stream(int fd);

// Takes the flock lock op (LOCK_SH or LOCK_EX) on fd, waiting while another process holds
// a lock that keeps it out. False when it cannot be had (errno tells why).
bool lock_waiting(int fd, int op);
