// Program-wide state of the command line.
#pragma once

#include "setup/text_limits.h"

extern char prefix[PATH_BUF];    // directory of the running binary, with its trailing '/'
extern char SET_FNAME[PATH_BUF]; // the setup file used for the whole run
extern int demo;                 // read-only setup mode: the setup file is never written

// The whole program: command line, start-up, main loop and shutdown. Returns the exit status.
int trolmer_main(int argc, char **argv);
