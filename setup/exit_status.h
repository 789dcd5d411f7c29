// The program's exit statuses, so a calling script can tell what happened.
#pragma once

constexpr int EXIT_NORMAL = 0;    // a normal end, or the usage text
constexpr int EXIT_NO_SCREEN = 1; // no window could be opened
// The instrument's port failed during the run (the USB bridge unplugged): it ends as a
// closed window ends it.
constexpr int EXIT_PORT_LOST = 1;
constexpr int EXIT_USAGE = 2;         // a bad key script, an unknown port_driver, a bad argument
constexpr int EXIT_FATAL_STARTUP = 3; // a file the program cannot start without
constexpr int EXIT_MASK_FAILED = 4; // a scripted run whose last complete pass failed the limit mask
