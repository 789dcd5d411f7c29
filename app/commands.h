// The keyboard commands of the main loop and their actions, which the command table names.
#pragma once

#include "app/command_table.h"

// The span steps of the Up and Down keys, kHz per division. The two leading zeros and the
// repeated top value make Down from the lowest step give 0 and Up from the top step stay.
constexpr int SPAN_STEPS = 22;
extern const double span_values[SPAN_STEPS];

// Reads and executes one command; returns 1 when the program is to end.
int get_command();
// What follows every command, a key's or a remote one: the guards of the values the
// commands change and the redraw of the header and the additions. quit is the command's
// result; returns 1 when the program is to end.
int finish_command(int quit);
// Executes the command of a key already read (a character, or the scan code of an
// extended key), its prompt included; returns 1 when the program is to end.
int run_key(bool extended, int key);
void set_span(int direction);

// The input line of every prompt: capacity byte, count byte, then up to 70 characters and
// a terminator. File names (trace files, dumps, CSV) take as much as values: a name cut
// shorter would silently use another file.
constexpr int PROMPT_LINE_BUF = 81;
// Shows prompt and reads what is typed into line; returns the text typed, or nullptr when
// the prompt was abandoned because the program is ending. escaped (when given) tells
// whether Escape ended the input.
const char *read_prompt_line(char (&line)[PROMPT_LINE_BUF], const char *prompt,
                             bool *escaped = nullptr);

// Keys of the cursor, function and single-character commands (commands.cpp).
int store_trace_key(const Command &, int n, const char *);
int read_trace_key(const Command &, int n, const char *);
int write_trace_key(const Command &, int n, const char *);
int hide_trace_key(const Command &, int n, const char *);
int toggle_gencorr_key(const Command &, int, const char *);
int span_up_key(const Command &, int, const char *);
int span_down_key(const Command &, int, const char *);
int left_key(const Command &, int, const char *);
int right_key(const Command &, int, const char *);
int raise_level_key(const Command &, int, const char *);
int lower_level_key(const Command &, int, const char *);
int help_key(const Command &, int, const char *);
int quit_key(const Command &, int, const char *);

// The additions: markers, the additions' page (commands.cpp).
int marker_add_key(const Command &, int, const char *);
int marker_remove_key(const Command &, int, const char *);
int marker_move_key(const Command &c, int, const char *);
int marker_peak_key(const Command &, int, const char *);
int marker_minimum_key(const Command &, int, const char *);
int marker_click_key(const Command &, int, const char *);
int delta_key(const Command &, int, const char *);
// The markers' search band on or off; on without markers 1 and 2 it says what it waits for.
int search_band_key(const Command &, int, const char *);
int additions_help_key(const Command &, int, const char *);
// The levels out: a CSV file (".csv" added to a name without a dot), the limit mask on/off.
int csv_key(const Command &, int, const char *text);
int mask_key(const Command &, int, const char *);
// The hold trace: x steps its mode off, max, min; y clears it.
int hold_mode_key(const Command &, int, const char *);
int hold_clear_key(const Command &, int, const char *);
// Normalisation on with the last memory stored (saying which, or why not), or off.
int normalize_key(const Command &, int, const char *);
// The filter analysis: Alt-f steps its mode off, bandpass, notch.
int filter_analysis_key(const Command &, int, const char *);
// Redraws the additions' screen elements after a command (nothing with classic=1).
void show_additions();

// The letter commands with code of their own (param_commands.cpp, like setting_command,
// which the command table declares). Emphasis and gain edit their setting and then keep
// what follows from it.
int emphasis_command(const Command &c, int, const char *text);
int gain_command(const Command &c, int, const char *text);
int zero_line_command(const Command &c, int, const char *text);
int hardcopy_command(const Command &, int, const char *text);
int bw_command(const Command &, int, const char *);
int adc_mode_command(const Command &, int, const char *);
