// Writes a help file with the command summary the help window shows without one, for users
// to start their own from: make_helpfile [FILE] (default the name the program reads). The
// extra space above a group becomes an empty line, the last groups' first, as far as the
// window's lines allow.
#include <cstdio>
#include <cstring>

#include "app/command_table.h"
#include "display/help_window.h"
#include "setup/file_writer.h"
#include "tools/tool_file.h"

namespace {

// The help window shows this many lines of a help file.
constexpr int WINDOW_LINES = 30;
// Room for the summary's rows; a table that fills it may have more and is refused.
constexpr int ROWS_ROOM = 128;

bool write_help(FileWriter *out) {
    HelpRow rows[ROWS_ROOM];
    const int n = help_rows(rows, ROWS_ROOM);
    if (n == ROWS_ROOM) {
        out->error = EOVERFLOW;
        return false;
    }
    int gaps = 0;
    for (int i = 1; i < n; i++)
        if (rows[i].extra > 0) gaps++;
    // The gaps that get no empty line: the first ones.
    int skipped = gaps - (WINDOW_LINES - n);
    bool ok = true;
    for (int i = 0; ok && i < n; i++) {
        if (i > 0 && rows[i].extra > 0 && skipped-- <= 0) ok = fw_write(out, "\n", 1);
        // Trailing blanks draw nothing.
        size_t len = std::strlen(rows[i].text);
        while (len > 0 && rows[i].text[len - 1] == ' ')
            len--;
        ok = ok && fw_write(out, rows[i].text, len) && fw_write(out, "\n", 1);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : HELP_FNAME;
    return write_tool_file(name, write_help, "make_helpfile: cannot write \"%s\"!");
}
