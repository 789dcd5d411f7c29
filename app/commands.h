// The keyboard commands of the main loop.
#pragma once

// Reads and executes one command; returns 1 when the program is to end.
int get_command();
void set_span(int direction);
// The letter commands: prompts, values and actions. Returns 1 for the exit command.
int letter_command(int key);
