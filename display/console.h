// The text console of the start-up and exit messages.
#pragma once

// Moves the console cursor to column 1 of its line and clears that line.
void console_clear_line();
