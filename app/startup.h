// The command line: which setup file the run uses and whether it may be written back.
#pragma once

// check_args result when the program goes on; any other result is the exit status.
constexpr int ARGS_GO_ON = -1;

// Sets prefix, SET_FNAME and demo from the command line, printing on the console. Returns
// ARGS_GO_ON, or the exit status when the run ends here (usage text, setup file missing).
//
// An argument beginning with "/" is a switch unless it holds a second "/" or names an
// existing file: that is a path, taken as the setup file name. "-h" and "--help" are /h;
// "--version" prints the name and version and ends the run.
int check_args(int argc, char **argv);

// The start-up after the command line, in this order: the port with its search, the
// settings, the control lines and the fixed PLL words, the limit mask, the trace memory
// and the two calibration tables, then the screen with the graticule and the header.
// Returns 0, or the exit status of the fatal error that ends the run (its message printed
// on the console).
int start_up();

// The settings and the instrument: every default, the setup file's port keys, the port
// backend with its log and the port search, then every key, the control lines and the
// fixed PLL words. Returns 0 or the exit status; whatever ends the start here, the port
// search has run unless the backend itself was refused.
int read_setup_and_instrument();

// Every trace-memory slot emptied, then reloaded from the save file when do_save_traces.
void load_trace_memory();

// At exit, after the screen has closed: the settings written back and the trace memory
// saved, unless the setup file is read-only.
void write_settings();

// The usage text, on the console.
void cmd_help();
