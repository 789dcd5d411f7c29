// The command table: every key the main loop answers, with its prompt in each display
// mode, the modes it acts in, its action and its row in the help window. Dispatch, prompts
// and the help window all come from it; a new command is one row plus its action.
#pragma once

#include "display/help_window.h"
#include "setup/settings_catalogue.h"

struct Command;
// What a command does. n is the key's place in its run of keys (0 for F1, 1 for F2...,
// and 0 for a single key); text is the line typed at its prompt ("" without a prompt).
// Returns 1 when the program is to end.
using CommandAction = int (*)(const Command &c, int n, const char *text);

struct Command {
    bool extended;          // an extended key (0 and a scan code) rather than a character
    int key;                // the character (lower case for letters), or the first scan code
    int count;              // keys in the run: key, key + 1, ... (8 for F1 to F8); 0 for help rows
    Mode mode;              // the display modes it acts in
    const char *prompt;     // prompt in the level display, or nullptr
    const char *adc_prompt; // prompt in ADC mode, or nullptr
    CommandAction action;
    bool addition; // not part of the classic key set: off with classic=1
    // Its rows in the help window, in the level display and in ADC mode (nullptr: none);
    // gap is the space above the row beyond one line pitch.
    const char *help = nullptr;
    int gap = 0;
    const char *adc_help = nullptr;
    int adc_gap = 0;
    // Escape at its prompt leaves everything as it was (a text would otherwise be emptied).
    bool keeps_on_escape = false;
    // It only changes the view (markers, delta readout, the additions' page): the sweep's
    // pass goes on, and a pause stays.
    bool view = false;
};

extern const Command command_table[];
extern const int command_count;

// The command a key answers in the current mode, or nullptr (the key does nothing).
const Command *find_command(bool extended, int key);

// The help window's rows for the current display mode, in table order: those of the
// classic keys, or with additions those of the additions' page. Returns the count.
int help_rows(HelpRow *rows, int capacity, bool additions = false);

// Takes the waiting keys that only change the view (the sweep's view_key_handler).
bool take_view_keys();
