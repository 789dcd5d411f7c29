// The whole program.
#pragma once

// Command line, start-up, main loop and shutdown. Returns the exit status.
int trolmer_main(int argc, char **argv);
