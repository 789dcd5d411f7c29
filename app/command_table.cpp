#include "app/command_table.h"

#include "app/commands.h"
#include "display/keyboard.h"
#include "display/scan_codes.h"
#include "setup/settings.h"
#include "sweep/trace.h"

namespace {

constexpr bool KEY = false; // a character key
constexpr bool EXT = true;  // an extended key
constexpr bool CLASSIC = false;
constexpr bool ADDED = true;

// Help rows without a key of their own have a count of 0.
constexpr int HELP_ONLY = 0;

} // namespace

// In the order of the help window's rows; a command without a row may stand anywhere.
const Command command_table[] = {
    {KEY, 0, HELP_ONLY, Mode::both, nullptr, nullptr, nullptr, CLASSIC, " Commands:       ", 0,
     " ADC mode commands: ", 0},
    {KEY, 'f', 1, Mode::both, "center frequency: ", "center frequency: ", setting_command, CLASSIC,
     " f(frequency[M|H])", 5, " f(frequency[M|H])", 10},
    {KEY, 's', 1, Mode::both, "frequency span/div: ", "frequency span/div: ", setting_command,
     CLASSIC, " s(freq.span[M|H])", 0, " s(freq.span[M|H])", 0},
    {KEY, 'i', 1, Mode::both, "frequency increment: ", "frequency increment: ", setting_command,
     CLASSIC, " i(freq.step[M|H])", 0, " i(freq.step[M|H])", 0},
    {KEY, 'r', 1, Mode::level, "reference line: ", nullptr, setting_command, CLASSIC,
     " r(ref.level)    ", 0},
    {KEY, 'd', 1, Mode::level, "resolution dB/div (0->lin): ", nullptr, setting_command, CLASSIC,
     " d(dB/div)       ", 0},
    {KEY, 'g', 1, Mode::adc, nullptr, "gain (mV/div): ", gain_command, CLASSIC, nullptr, 0,
     " g(mV/div)       ", 0},
    {KEY, 'z', 1, Mode::adc, nullptr, "zero line offset (mV): ", setting_command, CLASSIC, nullptr,
     0, " z(mV offset)    ", 0},
    {KEY, 'l', 1, Mode::both, "logarithmic sweep - decades (0->lin): ",
     "logarithmic sweep - decades (0->lin): ", setting_command, CLASSIC, " l(log.decades)  ", 0,
     " l(log.decades)  ", 0},
    {KEY, 'o', 1, Mode::both, "frequency offset: ", "frequency offset: ", setting_command, CLASSIC,
     " o(freq. offset)  ", 0, " o(freq. offset)  ", 0},
    {KEY, 'm', 1, Mode::both, "external multiplier: ", "external multiplier: ", setting_command,
     CLASSIC, " m(ext.multiply) ", 0, " m(ext.multiply) ", 0},
    {KEY, 'c', 1, Mode::level, "Cpar[pF] for LC analysis: ", nullptr, setting_command, CLASSIC,
     " c(Cpar for LC) ", 0},
    {KEY, 'a', 1, Mode::level, "external attenuator (dB): ", nullptr, setting_command, CLASSIC,
     " a(ext.attenuator) ", 0},
    {KEY, 'e', 1, Mode::level, "emphasis dB/octave (0->off): ", nullptr, emphasis_command, CLASSIC,
     " e(pre/deemphasis)", 0},
    {KEY, 't', 1, Mode::both, "screen title: ", "screen title: ", setting_command, CLASSIC,
     " t(screen title) ", 0, " t(screen title) ", 0, true},
    {KEY, 'z', 1, Mode::level, "zero line calibration at: ", nullptr, zero_line_command, CLASSIC,
     " z:cal, Alt-z:uncal", 0},
    {KEY, 'k', 1, Mode::both, "skip points: ", "skip points: ", setting_command, CLASSIC,
     " k(skip 'x' points)", 0, " k(skip 'x' points)", 0},
    {KEY, 'w', 1, Mode::both, "wait states: ", "wait states: ", setting_command, CLASSIC,
     " w(wait states)   ", 0, " w(wait states)   ", 0},
    {KEY, 0, HELP_ONLY, Mode::both, nullptr, nullptr, nullptr, CLASSIC, "  Trace memory:", 5,
     "  Trace memory:", 10},
    {EXT, SCAN_F1, TRACE_SLOTS, Mode::both, nullptr, nullptr, store_trace_key, CLASSIC,
     " F1..F8 : Store", 0, " F1..F8 : Store", 0},
    {EXT, SCAN_ALT_F1, TRACE_SLOTS, Mode::both, nullptr, nullptr, hide_trace_key, CLASSIC,
     " AltFn  : Clear", 0, " AltFn  : Clear", 0},
    {EXT, SCAN_CTRL_F1, TRACE_SLOTS, Mode::both, nullptr, nullptr, write_trace_key, CLASSIC,
     " CtlFn  : Write", 0, " CtlFn  : Write", 0},
    {EXT, SCAN_SHIFT_F1, TRACE_SLOTS, Mode::both, nullptr, nullptr, read_trace_key, CLASSIC,
     " ShftFn : Read", 0, " ShftFn : Read", 0},
    {EXT, SCAN_LEFT, 1, Mode::both, nullptr, nullptr, left_key, CLASSIC, " <>  : frequency ", 10,
     " <>  : frequency ", 10},
    {EXT, SCAN_UP, 1, Mode::both, nullptr, nullptr, span_up_key, CLASSIC, " ^v  : span      ", 0,
     " ^v  : span      ", 0},
    {KEY, '+', 1, Mode::both, nullptr, nullptr, raise_level_key, CLASSIC, " +-  : ref.level ", 0,
     " +-  : ref.volts ", 0},
    {KEY, 'v', 1, Mode::both, nullptr, nullptr, adc_mode_command, CLASSIC, " v: toggle ADC mode", 0,
     " v: toggle ADC mode", 0},
    {KEY, 'b', 1, Mode::both, nullptr, nullptr, bw_command, CLASSIC, " b: toggle BW mode", 0},
    {KEY, 'h', 1, Mode::both, "generate BMP file name: ", "generate BMP file name: ",
     hardcopy_command, CLASSIC, " h: hardcopy (.bmp)", 0, " h: hardcopy (.bmp)", 0},
    {KEY, KEY_ESC, 1, Mode::both, nullptr, nullptr, quit_key, CLASSIC, " <ESC>: exit     ", 0,
     " <ESC>: exit     ", 10},
    // The space pauses before any command is looked up (get_command).
    {KEY, 0, HELP_ONLY, Mode::both, nullptr, nullptr, nullptr, CLASSIC, " SPACE : pause   ", 0,
     " SPACE : pause   ", 0},

    // Keys the help window explains on the rows above.
    {EXT, SCAN_RIGHT, 1, Mode::both, nullptr, nullptr, right_key, CLASSIC},
    {EXT, SCAN_DOWN, 1, Mode::both, nullptr, nullptr, span_down_key, CLASSIC},
    {KEY, '-', 1, Mode::both, nullptr, nullptr, lower_level_key, CLASSIC},
    {EXT, SCAN_ALT_LETTER['z' - 'a'], 1, Mode::both, nullptr, nullptr, toggle_gencorr_key, CLASSIC},
    // Keys without a row.
    {KEY, 'p', 1, Mode::both,
     "printer port address (hex): ", "printer port address (hex): ", setting_command, CLASSIC},
    {KEY, 'q', 1, Mode::both, nullptr, nullptr, quit_key, CLASSIC},
    {KEY, '?', 1, Mode::both, nullptr, nullptr, help_key, CLASSIC},

    // Additions, with their rows on the additions' page (F11). Keys that only change the
    // view (markers, delta, this page) leave the sweep's pass running and keep a pause.
    {KEY, 0, HELP_ONLY, Mode::both, nullptr, nullptr, nullptr, ADDED, " Additions:", 0,
     " Additions:", 0},
    {EXT, SCAN_INS, 1, Mode::both, nullptr, nullptr, marker_add_key, ADDED, " Ins : marker/next", 5,
     " Ins : marker/next", 5, false, true},
    {EXT, SCAN_DEL, 1, Mode::both, nullptr, nullptr, marker_remove_key, ADDED, " Del : del. marker",
     0, " Del : del. marker", 0, false, true},
    {EXT, SCAN_PGUP, 1, Mode::both, nullptr, nullptr, marker_move_key, ADDED, " PgUp: marker left",
     0, " PgUp: marker left", 0, false, true},
    {EXT, SCAN_PGDN, 1, Mode::both, nullptr, nullptr, marker_move_key, ADDED, " PgDn: marker right",
     0, " PgDn: marker right", 0, false, true},
    {EXT, SCAN_CTRL_PGUP, 1, Mode::both, nullptr, nullptr, marker_move_key, ADDED,
     " Ctrl: by 20 pts", 0, " Ctrl: by 20 pts", 0, false, true},
    {EXT, SCAN_CTRL_PGDN, 1, Mode::both, nullptr, nullptr, marker_move_key, ADDED, nullptr, 0,
     nullptr, 0, false, true},
    {EXT, SCAN_HOME, 1, Mode::both, nullptr, nullptr, marker_peak_key, ADDED, " Home: peak, track",
     0, " Home: peak, track", 0, false, true},
    {EXT, SCAN_END, 1, Mode::both, nullptr, nullptr, marker_minimum_key, ADDED, " End : minimum", 0,
     " End : minimum", 0, false, true},
    {EXT, SCAN_F9, 1, Mode::both, "CSV file name: ", "CSV file name: ", csv_key, ADDED,
     " F9  : write CSV", 0, " F9  : write CSV", 0},
    {EXT, SCAN_F10, 1, Mode::both, nullptr, nullptr, delta_key, ADDED, " F10 : delta to 1", 0,
     " F10 : delta to 1", 0, false, true},
    {EXT, SCAN_F11, 1, Mode::both, nullptr, nullptr, additions_help_key, ADDED, " F11 : this page",
     0, " F11 : this page", 0, false, true},
    {EXT, SCAN_F12, 1, Mode::both, nullptr, nullptr, mask_key, ADDED, " F12 : limit mask", 0,
     " F12 : limit mask", 0},
    // Desktops often take Alt-Fn for themselves; Alt and the digit hide too.
    {EXT, SCAN_ALT_1, TRACE_SLOTS, Mode::both, nullptr, nullptr, hide_trace_key, ADDED,
     " Alt-1..8: Clear", 0, " Alt-1..8: Clear", 0},
    {KEY, 0, HELP_ONLY, Mode::both, nullptr, nullptr, nullptr, ADDED, " Mouse:", 5, " Mouse:", 5},
    {EXT, SCAN_CLICK, 1, Mode::both, nullptr, nullptr, marker_click_key, ADDED, " click: marker", 0,
     " click: marker", 0, false, true},
    {EXT, SCAN_WHEEL_UP, 1, Mode::both, nullptr, nullptr, span_up_key, ADDED, " wheel: span", 0,
     " wheel: span", 0},
    {EXT, SCAN_WHEEL_DOWN, 1, Mode::both, nullptr, nullptr, span_down_key, ADDED},
};
const int command_count = static_cast<int>(sizeof command_table / sizeof command_table[0]);

namespace {

bool acts_in_current_mode(Mode mode) {
    return mode == Mode::both || mode == (ADC_mode ? Mode::adc : Mode::level);
}

} // namespace

const Command *find_command(bool extended, int key) {
    for (const Command &c : command_table) {
        if (c.extended != extended || c.count == HELP_ONLY) continue;
        if (key < c.key || key >= c.key + c.count) continue;
        if (!acts_in_current_mode(c.mode) || (c.addition && classic)) continue;
        return &c;
    }
    return nullptr;
}

int help_rows(HelpRow *rows, int capacity, bool additions) {
    int n = 0;
    for (const Command &c : command_table) {
        if (c.addition != additions) continue;
        const char *text = ADC_mode ? c.adc_help : c.help;
        if (text == nullptr || n == capacity) continue;
        rows[n++] = {ADC_mode ? c.adc_gap : c.gap, text};
    }
    return n;
}

bool take_view_keys() {
    while (kbhit() && !kb_quit_requested()) {
        const int key = getch();
        if (key != 0) {
            kb_unget(key);
            return false;
        }
        const int scan = getch();
        const Command *c = find_command(true, scan);
        if (c == nullptr || !c->view) {
            // A command: it waits for the main loop, as it came.
            kb_unget(scan);
            kb_unget(0);
            return false;
        }
        c->action(*c, scan - c->key, "");
    }
    return !kb_quit_requested();
}
