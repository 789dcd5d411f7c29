// The command line: which setup file the run uses and whether it may be written back.
#pragma once

// check_args result when the program goes on; any other result is the exit status.
constexpr int ARGS_GO_ON = -1;

// Sets prefix, SET_FNAME and demo from the command line, printing on the console. Returns
// ARGS_GO_ON, or the exit status when the run ends here (usage text, setup file missing).
//
// An argument beginning with "/" is a switch unless it names an existing file: that is an
// absolute path, taken as the setup file name.
int check_args(int argc, char **argv);

// The usage text, on the console.
void cmd_help();
