/*
 * Matches a key, given as a character or as the scan code of an extended key, to a row of one
 * constant array, and gathers the help rows from the same array. Every lookup ends in find_in,
 * which scans from the top and takes the first row that fits the key, the display mode and the
 * classic setting, so one letter can serve two modes through two rows. Commands reach it from
 * run_key through find_command; view keys run at once through run_view_key or take_view_keys,
 * without the guards and redraw of finish_command. The settings are read afresh on each call, so a
 * mode change counts from the next key on.
 */
#include "app/command_table.h"

#include "app/commands.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sweep/trace.h"

namespace {

// In the order of the help window's rows; a command without a row may stand anywhere.
const Command commands[] = {
    {.help = {.level = {" Commands:       "}, .adc = {" ADC mode commands: "}}},
    {.key = 'f',
     .prompt = "center frequency: ",
     .setting = &settings.center,
     .help = {.level = {" f(frequency[M|H])", 5}, .adc = {" f(frequency[M|H])", 10}}},
    {.key = 's',
     .prompt = "frequency span/div: ",
     .setting = &settings.span,
     .help = in_both(" s(freq.span[M|H])")},
    {.key = 'i',
     .prompt = "frequency increment: ",
     .setting = &settings.freq_step,
     .help = in_both(" i(freq.step[M|H])")},
    {.key = 'r',
     .modes = Mode::level,
     .prompt = "reference line: ",
     .setting = &settings.refline,
     .help = {.level = {" r(ref.level)    "}}},
    {.key = 'd',
     .modes = Mode::level,
     .prompt = "resolution dB/div (0->lin): ",
     .setting = &settings.dBperdiv,
     .help = {.level = {" d(dB/div)       "}}},
    {.key = 'g',
     .modes = Mode::adc,
     .prompt = "gain (mV/div): ",
     .setting = &settings.mVperdiv,
     .action = gain_command,
     .help = {.adc = {" g(mV/div)       "}}},
    {.key = 'z',
     .modes = Mode::adc,
     .prompt = "zero line offset (mV): ",
     .setting = &settings.mVoffset,
     .help = {.adc = {" z(mV offset)    "}}},
    {.key = 'l',
     .prompt = "logarithmic sweep - decades (0->lin): ",
     .setting = &settings.decades,
     .help = in_both(" l(log.decades)  ")},
    {.key = 'o',
     .prompt = "frequency offset: ",
     .setting = &settings.fofs,
     .help = in_both(" o(freq. offset)  ")},
    {.key = 'm',
     .prompt = "external multiplier: ",
     .setting = &settings.ext_mult,
     .help = in_both(" m(ext.multiply) ")},
    {.key = 'c',
     .modes = Mode::level,
     .prompt = "Cpar[pF] for LC analysis: ",
     .setting = &settings.Cpar,
     .help = {.level = {" c(Cpar for LC) "}}},
    {.key = 'a',
     .modes = Mode::level,
     .prompt = "external attenuator (dB): ",
     .setting = &settings.ext_atten,
     .help = {.level = {" a(ext.attenuator) "}}},
    {.key = 'e',
     .modes = Mode::level,
     .prompt = "emphasis dB/octave (0->off): ",
     .setting = &settings.emphasis_dB,
     .action = emphasis_command,
     .help = {.level = {" e(pre/deemphasis)"}}},
    {.key = 't',
     .prompt = "screen title: ",
     .setting = settings.title,
     .keeps_on_escape = true,
     .help = in_both(" t(screen title) ")},
    {.key = 'z',
     .modes = Mode::level,
     .prompt = "zero line calibration at: ",
     .action = zero_line_command,
     .help = {.level = {" z:cal, Alt-z:uncal"}}},
    {.key = 'k',
     .prompt = "skip points: ",
     .setting = &settings.skip_points,
     .help = in_both(" k(skip 'x' points)")},
    {.key = 'w',
     .prompt = "wait states: ",
     .setting = &settings.wait_states,
     .help = in_both(" w(wait states)   ")},
    {.help = {.level = {"  Trace memory:", 5}, .adc = {"  Trace memory:", 10}}},
    {.scan = SCAN_F1,
     .count = TRACE_SLOTS,
     .action = store_trace_key,
     .help = in_both(" F1..F8 : Store")},
    {.scan = SCAN_ALT_F1,
     .count = TRACE_SLOTS,
     .action = hide_trace_key,
     .help = in_both(" AltFn  : Clear")},
    {.scan = SCAN_CTRL_F1,
     .count = TRACE_SLOTS,
     .action = write_trace_key,
     .help = in_both(" CtlFn  : Write")},
    {.scan = SCAN_SHIFT_F1,
     .count = TRACE_SLOTS,
     .action = read_trace_key,
     .help = in_both(" ShftFn : Read")},
    {.scan = SCAN_LEFT, .action = left_key, .help = in_both(" <>  : frequency ", 10)},
    {.scan = SCAN_UP, .action = span_up_key, .help = in_both(" ^v  : span      ")},
    {.key = '+',
     .action = raise_level_key,
     .help = {.level = {" +-  : ref.level "}, .adc = {" +-  : ref.volts "}}},
    {.key = 'v', .action = adc_mode_command, .help = in_both(" v: toggle ADC mode")},
    {.key = 'b', .action = bw_command, .help = {.level = {" b: toggle BW mode"}}},
    {.key = 'h',
     .prompt = "generate BMP file name: ",
     .action = hardcopy_command,
     .help = in_both(" h: hardcopy (.bmp)")},
    {.key = KEY_ESC,
     .action = quit_key,
     .help = {.level = {" <ESC>: exit     "}, .adc = {" <ESC>: exit     ", 10}}},
    // The space pauses before any command is looked up (get_command).
    {.help = in_both(" SPACE : pause   ")},

    // Keys the help window explains on the rows above.
    {.scan = SCAN_RIGHT, .action = right_key},
    {.scan = SCAN_DOWN, .action = span_down_key},
    {.key = '-', .action = lower_level_key},
    {.scan = SCAN_ALT_LETTER['z' - 'a'], .action = toggle_gencorr_key},
    // Keys without a row.
    {.key = 'p', .prompt = "printer port address (hex): ", .setting = &hw_settings.lpt_base},
    {.key = 'q', .action = quit_key},
    {.key = '?', .action = help_key},

    // Additions, with their rows on the additions' page (F11).
    {.addition = true, .help = in_both(" Additions:")},
    {.scan = SCAN_INS,
     .addition = true,
     .action = marker_add_key,
     .view = true,
     .help = in_both(" Ins : marker/next", 5)},
    {.scan = SCAN_DEL,
     .addition = true,
     .action = marker_remove_key,
     .view = true,
     .help = in_both(" Del : del. marker")},
    {.scan = SCAN_PGUP,
     .addition = true,
     .action = marker_move_key,
     .view = true,
     .help = in_both(" PgUp: marker left")},
    {.scan = SCAN_PGDN,
     .addition = true,
     .action = marker_move_key,
     .view = true,
     .help = in_both(" PgDn: marker right")},
    {.scan = SCAN_CTRL_PGUP,
     .addition = true,
     .action = marker_move_key,
     .view = true,
     .help = in_both(" Ctrl: by 20 pts")},
    {.scan = SCAN_CTRL_PGDN, .addition = true, .action = marker_move_key, .view = true},
    {.scan = SCAN_HOME,
     .addition = true,
     .action = marker_peak_key,
     .view = true,
     .help = in_both(" Home: peak, track")},
    {.scan = SCAN_END,
     .addition = true,
     .action = marker_minimum_key,
     .view = true,
     .help = in_both(" End : minimum")},
    {.scan = SCAN_ALT_LETTER['b' - 'a'],
     .addition = true,
     .action = search_band_key,
     .view = true,
     .help = in_both(" Alt-b: band search")},
    {.scan = SCAN_F9,
     .addition = true,
     .prompt = "CSV file name: ",
     .action = csv_key,
     .help = in_both(" F9  : write CSV")},
    {.scan = SCAN_F10,
     .addition = true,
     .action = delta_key,
     .view = true,
     .help = in_both(" F10 : delta to 1")},
    {.scan = SCAN_F11,
     .addition = true,
     .action = additions_help_key,
     .view = true,
     .help = in_both(" F11 : this page")},
    {.scan = SCAN_F12, .addition = true, .action = mask_key, .help = in_both(" F12 : limit mask")},
    {.key = 'x', .addition = true, .action = hold_mode_key, .help = in_both(" x   : hold max/min")},
    {.key = 'y', .addition = true, .action = hold_clear_key, .help = in_both(" y   : clear hold")},
    {.scan = SCAN_ALT_LETTER['a' - 'a'],
     .addition = true,
     .prompt = "average over passes (1->off): ",
     .setting = &settings.average,
     .help = in_both(" Alt-a: average")},
    {.key = 'n', .addition = true, .action = normalize_key, .help = in_both(" n   : normalize")},
    {.scan = SCAN_ALT_LETTER['f' - 'a'],
     .addition = true,
     .action = filter_analysis_key,
     .help = in_both(" Alt-f: filter BW,Q")},
    // Desktops often take Alt-Fn for themselves; Alt and the digit hide too.
    {.scan = SCAN_ALT_1,
     .count = TRACE_SLOTS,
     .addition = true,
     .action = hide_trace_key,
     .help = in_both(" Alt-1..8: Clear")},
    {.addition = true, .help = in_both(" Mouse:", 5)},
    {.scan = SCAN_CLICK,
     .addition = true,
     .action = marker_click_key,
     .view = true,
     .help = in_both(" click: marker")},
    {.scan = SCAN_WHEEL_UP,
     .addition = true,
     .action = span_up_key,
     .help = in_both(" wheel: span")},
    {.scan = SCAN_WHEEL_DOWN, .addition = true, .action = span_down_key},
};

// Compares a row's modes with the display mode in force at this moment. This is what lets 'z'
// stand twice in the table: in ADC mode the offset row matches, in the level display that row is
// passed over and the search goes on to the calibration row.
bool acts_in_current_mode(Mode modes) {
    return modes == Mode::both || modes == (settings.ADC_mode ? Mode::adc : Mode::level);
}

// Maps only 'A' to 'Z' and returns any other value unchanged, so '+', '?' and the Escape key pass
// through. For example 'Q' is 81 and gives 81 - 65 + 97 = 113, which is 'q'.
int fold_case(int key) {
    return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
}

// Returns the first row that fits, so where two rows could answer the same key in the same mode,
// the upper one wins. When nothing fits, the result is nullptr and *n keeps the value the caller
// gave it.
const Command *find_in(std::span<const Command> table, bool extended, int key, int *n) {
    // Only characters are folded: a scan code is a plain number that may fall between 'A' and 'Z',
    // and folding would turn it into another key.
    if (!extended) key = fold_case(key);
    for (const Command &c : table) {
        const int first = extended ? c.scan : c.key;
        // A zero means the row has no key of the kind looked for: a help-only row, or a character
        // row during a scan code lookup and the reverse. Without this test a key value of 0 would
        // match such rows. The rest keeps key within first to first + count - 1: with a count of
        // 8, F3 lies 2 above SCAN_F1 and matches, while first + 8 is already outside.
        if (first == 0 || key < first || key >= first + c.count) continue;
        // A row refused here doesn't end the search, since a later row may answer the same key.
        // With classic set, an addition's key finds no row and does nothing.
        if (!acts_in_current_mode(c.modes) || (c.addition && settings.classic)) continue;
        if (n != nullptr) *n = key - first;
        return &c;
    }
    return nullptr;
}

bool run_view_key_in(std::span<const Command> table, bool extended, int key) {
    int n = 0;
    const Command *c = find_in(table, extended, key, &n);
    if (c == nullptr || !c->view) return false;
    // The row itself is passed because one action can serve several rows: marker_move_key reads
    // the scan code from it to choose direction and step. The text is empty since view keys have
    // no prompt, and the action's result is dropped, so a view key can't end the program.
    c->action(*c, n, "");
    return true;
}

} // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be private to this file. The array behind it stays in the unnamed namespace and is
// reached from outside through this span.
const std::span<const Command> command_table = commands;

const Command *find_command(bool extended, int key, int *n) {
    return find_in(command_table, extended, key, n);
}

bool run_view_key(bool extended, int key) {
    return run_view_key_in(command_table, extended, key);
}

// Rows are chosen by the text for the current display mode, not by the modes field: 'g' has only
// an ADC text, so the level display's window leaves it out. Headings without a key are included
// like other rows.
int help_rows(HelpRow *rows, int capacity, bool additions) {
    int n = 0;
    for (const Command &c : command_table) {
        if (c.addition != additions) continue;
        const HelpRow &row = settings.ADC_mode ? c.help.adc : c.help.level;
        // Once rows is full, the remaining ones are dropped without notice, so the count returned
        // never exceeds capacity and the caller's array isn't overrun.
        if (row.text == nullptr || n == capacity) continue;
        rows[n++] = row;
    }
    return n;
}

bool take_view_keys(std::span<const Command> table) {
    // The quit request is tested before each read, so no further key is taken once the program is
    // to end.
    while (kbhit() && !kb_quit_requested()) {
        const int first = getch();
        const bool extended = first == KEY_EXTENDED;
        // An extended key arrives as two values, the prefix and then its scan code, and both must
        // be read before the key can be looked up.
        const int key = extended ? getch() : first;
        // A view key is used up here and the loop goes on to the next one. A key that no row
        // answers also counts as not run, so it is put back and stops the loop like a command;
        // view keys typed after it wait behind it, which keeps the typing order.
        if (!run_view_key_in(table, extended, key)) {
            // A command: it waits for the main loop, as it came.
            if (extended) kb_unget(key);
            // The prefix goes back last so that it is read first again: F1, read as KEY_EXTENDED
            // and SCAN_F1, is returned as SCAN_F1 and then KEY_EXTENDED.
            kb_unget(first);
            return false;
        }
    }
    // The loop ends here either because no key is waiting, which gives true, or because the
    // program is to end, which gives false.
    return !kb_quit_requested();
}

bool take_view_keys() {
    return take_view_keys(command_table);
}
