// The keyboard commands of the main loop.
#pragma once

// The span steps of the Up and Down keys, kHz per division. The two leading zeros and the
// repeated top value make Down from the lowest step give 0 and Up from the top step stay.
constexpr int SPAN_STEPS = 22;
extern const double span_values[SPAN_STEPS];

// Reads and executes one command; returns 1 when the program is to end.
int get_command();
void set_span(int direction);
// The letter commands: prompts, values and actions. Returns 1 for the exit command.
int letter_command(int key);

// The input line of every prompt: capacity byte, count byte, then up to 70 characters and
// a terminator. Trace-file names take as much as values: a name cut short would silently
// use another file (and run the rest of the typed name as commands).
constexpr int PROMPT_LINE_BUF = 81;
// Shows prompt and reads what is typed into line; returns the text typed, or nullptr when
// the prompt was abandoned because the program is ending.
const char *read_prompt_line(char (&line)[PROMPT_LINE_BUF], const char *prompt);
