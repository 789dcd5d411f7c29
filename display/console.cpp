#include "display/console.h"

#include <cstdio>
#include <unistd.h>

void console_clear_line() {
    std::fflush(stdout);
    // On a terminal the line is overwritten in place; in a captured log the text already
    // written stays and the next text starts on a line of its own.
    if (isatty(STDOUT_FILENO))
        std::fputs("\r\033[K", stdout);
    else
        std::fputs("\n", stdout);
    std::fflush(stdout);
}
