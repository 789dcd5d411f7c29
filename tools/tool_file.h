// How the build's tools write their one file: through the program's file writer, and a
// failure said on standard error with the file's name and the reason, status 1.
#pragma once

#include <cerrno>
#include <cstdio>

#include "setup/file_writer.h"
#include "setup/messages.h"

// fill writes the contents; what (a "%s" where the name goes) says what could not be done.
inline int write_tool_file(const char *name, bool (*fill)(FileWriter *), const char *what) {
    FileWriter out;
    int err = 0;
    if (!fw_open(&out, name)) {
        err = errno;
    } else if (!fill(&out)) {
        fw_abandon(&out);
        err = out.error;
    } else if (!fw_commit(&out)) {
        err = out.error;
    }
    if (err == 0) return 0;
    char line[WRITE_FAILURE_BUF];
    write_failure_line(line, sizeof line, what, name, err);
    std::fprintf(stderr, "%s\n", line);
    return 1;
}
