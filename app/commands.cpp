#include "app/commands.h"

#include <cmath>
#include <cstdio>

#include "display/help_window.h"
#include "display/keyboard.h"
#include "display/params_header.h"
#include "display/text_output.h"
#include "measure/gen_corr.h"
#include "setup/settings.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"

const double span_values[SPAN_STEPS] = {0,    0,     0.1,   0.2,   0.5,    1,     2,    5,
                                        10,   20,    50,    100,   200,    500,   1000, 2000,
                                        5000, 10000, 20000, 50000, 100000, 100000};

namespace {

constexpr int KEY_EXTENDED = 0; // prefix of an extended key; the scan code follows
constexpr int KEY_PAUSE = ' ';

// Scan codes of the extended keys
constexpr int SCAN_UP = 0x48;
constexpr int SCAN_DOWN = 0x50;
constexpr int SCAN_LEFT = 0x4B;
constexpr int SCAN_RIGHT = 0x4D;
constexpr int SCAN_F1 = 0x3B;       // F1-F8: store
constexpr int SCAN_SHIFT_F1 = 0x54; // Shift-F1-F8: read a trace file
constexpr int SCAN_CTRL_F1 = 0x5E;  // Ctrl-F1-F8: write a trace file
constexpr int SCAN_ALT_F1 = 0x68;   // Alt-F1-F8: hide
constexpr int SCAN_ALT_Z = 0x2C;    // generator correction on/off

// The text of a trace-file prompt.
constexpr int PROMPT_BUF = 31;

constexpr double SPAN_TOP = 100000.0;
constexpr double DIVISIONS = 10.0; // the graticule's width in divisions
constexpr double FINE_STEPS = 100.0;

// Logarithmic sweep: Up stops growing above this many decades; the lowest frequency swept
// stays at or above LOG_LOWEST_F.
constexpr double DECADES_GROW_LIMIT = 4.5;
constexpr double DECADES_FACTOR = 1.1;
constexpr double LOG_STEP_PER_DECADE = 2.0 / 100.0;
constexpr double LOG_LOWEST_F = 0.001;

constexpr double REFLINE_LIMIT = 80.0;
constexpr double LIN_DISPLAY_BELOW = 0.2; // dB per division below which the display is linear
constexpr double LIN_REFLINE_STEP = 0.1;
constexpr double MV_OFFSET_LIMIT = 5000.0;

constexpr int SHORT_MESSAGE_MS = 500;
constexpr int LONG_MESSAGE_MS = 1000;

// Reads a file name for a trace-file key into line; returns the name, or nullptr when none
// was entered or the prompt was abandoned because the program is ending.
const char *read_trace_name(char (&line)[PROMPT_LINE_BUF], const char *format, int slot_no) {
    char prompt[PROMPT_BUF];
    snprintf(prompt, sizeof prompt, format, slot_no);
    const char *name = read_prompt_line(line, prompt);
    // An extended key typed first leaves a count but an empty name.
    if (name == nullptr || line[1] < 1 || name[0] == 0) return nullptr;
    return name;
}

void read_trace_key(int k) {
    char line[PROMPT_LINE_BUF];
    const char *name = read_trace_name(line, "Read trace %d from file: ", k + 1);
    if (name && read_trace(k, name) == 0) trace_mem_on[k] = 1;
}

void write_trace_key(int k) {
    if (!trace_mem_on[k]) return;
    char line[PROMPT_LINE_BUF];
    const char *name = read_trace_name(line, "Write trace %d to file: ", k + 1);
    if (name) write_trace(k, name);
}

void toggle_gencorr() {
    if (do_gencorr) {
        gr_mesg("Generator correction OFF");
        do_gencorr = 0;
        delay(SHORT_MESSAGE_MS);
    } else if (gencorr_loaded) {
        gr_mesg("Generator correction ON");
        do_gencorr = 1;
        delay(SHORT_MESSAGE_MS);
    } else {
        gr_mesg("Generator correction not initialised!");
        delay(LONG_MESSAGE_MS);
    }
    gr_mesg("");
}

double linear_step() {
    return freq_step != 0 ? freq_step : span * DIVISIONS / FINE_STEPS;
}

void step_left() {
    if (!logsweep) {
        center -= linear_step();
        return;
    }
    double moved = center / (1 + decades * LOG_STEP_PER_DECADE);
    if (moved / pow(10.0, decades / 2) >= LOG_LOWEST_F) center = moved;
}

void step_right() {
    if (!logsweep)
        center += linear_step();
    else
        center *= 1 + decades * LOG_STEP_PER_DECADE;
}

void extended_key(int scan) {
    if (scan >= SCAN_F1 && scan < SCAN_F1 + TRACE_SLOTS) {
        int k = scan - SCAN_F1;
        blank_trace_mem(k);
        trace_store_request[k] = 1;
    } else if (scan >= SCAN_SHIFT_F1 && scan < SCAN_SHIFT_F1 + TRACE_SLOTS) {
        read_trace_key(scan - SCAN_SHIFT_F1);
    } else if (scan >= SCAN_CTRL_F1 && scan < SCAN_CTRL_F1 + TRACE_SLOTS) {
        write_trace_key(scan - SCAN_CTRL_F1);
    } else if (scan >= SCAN_ALT_F1 && scan < SCAN_ALT_F1 + TRACE_SLOTS) {
        trace_mem_on[scan - SCAN_ALT_F1] = 0;
    } else if (scan == SCAN_ALT_Z) {
        toggle_gencorr();
    } else if (scan == SCAN_UP) {
        if (!logsweep) {
            set_span(1);
            freq_step = 0;
        } else if (decades <= DECADES_GROW_LIMIT) {
            decades *= DECADES_FACTOR;
        }
    } else if (scan == SCAN_DOWN) {
        if (!logsweep) {
            set_span(-1);
            freq_step = 0;
        } else {
            decades /= DECADES_FACTOR;
        }
    } else if (scan == SCAN_LEFT) {
        step_left();
    } else if (scan == SCAN_RIGHT) {
        step_right();
    }
}

void raise_level() {
    if (ADC_mode) {
        mVoffset += mVperdiv / 10;
        if (mVoffset >= MV_OFFSET_LIMIT) mVoffset = MV_OFFSET_LIMIT;
    } else {
        refline += dBperdiv < LIN_DISPLAY_BELOW ? LIN_REFLINE_STEP : dBperdiv / 10;
        if (refline >= REFLINE_LIMIT) refline = REFLINE_LIMIT;
    }
}

void lower_level() {
    if (ADC_mode) {
        mVoffset -= mVperdiv / 10;
        if (mVoffset <= -MV_OFFSET_LIMIT) mVoffset = -MV_OFFSET_LIMIT;
    } else {
        refline -= dBperdiv < LIN_DISPLAY_BELOW ? LIN_REFLINE_STEP : dBperdiv / 10;
        if (refline <= -REFLINE_LIMIT) refline = -REFLINE_LIMIT;
    }
}

} // namespace

void set_span(int direction) {
    // i ends at the last step at or below span (never the first, which is one of the two
    // leading zeros), or at the first top step; so i - 1 and i + 1 stay inside the table.
    int i = 0;
    while (i < SPAN_STEPS - 2) {
        if (span_values[i] >= SPAN_TOP) break;
        if (span_values[i] <= span && span_values[i + 1] > span) break;
        ++i;
    }
    if (i < 1) i = 1;
    span = direction > 0 ? span_values[i + 1] : span_values[i - 1];
}

int get_command() {
    int quit = 0;
    int key = getch();
    if (key == KEY_PAUSE) key = getch(); // the sweep waits until the next key, then runs it

    if (key == KEY_EXTENDED)
        extended_key(getch());
    else if (key == '+')
        raise_level();
    else if (key == '-')
        lower_level();
    else if (key == '?')
        help();
    else if (key == KEY_ESC)
        quit = 1;
    else
        quit = letter_command(key);

    if (center < 0) center = 0;
    if (freq_step < 0) freq_step = 0;
    if (span < 0) span = 0;
    show_params();
    // Told to end (window closed, signal, script ended) while a command ran: end now.
    if (kb_quit_requested()) quit = 1;
    return quit;
}
