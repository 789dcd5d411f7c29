// The command table: every key the main loop answers, each defined once by one row: its
// keys, the display modes it acts in, its prompt, the setting it edits or its action, and
// its rows in the help window. Dispatch, prompts, the help window and the additions' page
// all come from it; a new command is one row plus its action, and a letter that edits a
// setting is one row naming the setting.
#pragma once

#include <span>

#include "display/help_window.h"

// The display modes a command acts in.
enum class Mode { level, adc, both };

struct Command;
// What a command does. n is the key's place in its run of keys (0 for F1, 1 for F2...,
// and 0 for a single key); text is the line typed at its prompt ("" without a prompt).
// Returns 1 when the program is to end.
using CommandAction = int (*)(const Command &c, int n, const char *text);

// The action of a letter that edits a setting: the typed value goes into the setting by
// the rules of its catalogue row (param_commands.cpp).
int setting_command(const Command &c, int, const char *text);

// A command's rows in the help window, in the level display and in ADC mode.
struct HelpRows {
    HelpRow level = {}, adc = {};
};
// The same row in both modes.
constexpr HelpRows in_both(const char *text, int extra = 0) {
    return {{text, extra}, {text, extra}};
}

struct Command {
    // Dispatch. A row with neither key nor scan is a row of help text only.
    int key = 0;   // a character key (lower case for letters: either case answers)
    int scan = 0;  // or the scan code of an extended key (KEY_EXTENDED and the code)
    int count = 1; // keys in the run: key, key + 1, ... (8 for F1 to F8)
    Mode modes = Mode::both;
    bool addition = false;        // not part of the classic key set: off with classic=1
    const char *prompt = nullptr; // read before it acts, in each of its modes
    // The member of settings or hw_settings it edits (a row of the catalogue), or nullptr.
    const void *setting = nullptr;
    CommandAction action = setting_command;
    // Escape at its prompt leaves everything as it was (a text would otherwise be emptied).
    bool keeps_on_escape = false;
    // It only changes the view (markers, delta readout, the additions' page): the sweep's
    // pass goes on, and a pause stays. Such a key has no prompt.
    bool view = false;

    // Help layout: its rows in the help window, or on the additions' page for an addition.
    HelpRows help = {};
};

extern const std::span<const Command> command_table;

// The command a key answers in the current mode (a character, or the scan code of an
// extended key), or nullptr: the key does nothing. n, when given, gets the key's place in
// the command's run.
const Command *find_command(bool extended, int key, int *n = nullptr);

// Runs the key at once when it only changes the view; false, with nothing done, when it
// is a command for the main loop (or no command).
bool run_view_key(bool extended, int key);

// The help window's rows for the current display mode, in table order: those of the
// classic keys, or with additions those of the additions' page. Returns the count.
int help_rows(HelpRow *rows, int capacity, bool additions = false);

// Takes the waiting keys that only change the view (the sweep's view_key_handler): false
// when a command waits for the main loop, or the program is to end.
bool take_view_keys();
// The same with the commands of table in place of the command table's.
bool take_view_keys(std::span<const Command> table);
