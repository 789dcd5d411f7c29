#include "app/commands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "app/export_formats.h"
#include "display/axis_values.h"
#include "display/filter_readout.h"
#include "display/graticule.h"
#include "display/help_window.h"
#include "display/keyboard.h"
#include "display/params_header.h"
#include "display/scan_codes.h"
#include "display/status_line.h"
#include "display/text_output.h"
#include "measure/gen_corr.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/csv_export.h"
#include "sweep/limit_mask.h"
#include "sweep/markers.h"
#include "sweep/pass_hold.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"

const double span_values[SPAN_STEPS] = {0,    0,     0.1,   0.2,   0.5,    1,     2,    5,
                                        10,   20,    50,    100,   200,    500,   1000, 2000,
                                        5000, 10000, 20000, 50000, 100000, 100000};

namespace {

constexpr int KEY_PAUSE = ' ';

// The capacity byte of a prompt's input line: at most 70 characters are typed.
constexpr int PROMPT_CAPACITY = 71;
// The text of a trace-file prompt, with room for any slot number.
constexpr int PROMPT_BUF = 40;

constexpr double SPAN_TOP = 100000.0;
constexpr double DIVISIONS = 10.0; // the graticule's width in divisions
constexpr double FINE_STEPS = 100.0;

// Logarithmic sweep: Up stops growing above this many decades; the lowest frequency swept
// stays at or above LOG_LOWEST_F.
constexpr double DECADES_GROW_LIMIT = 4.5;
constexpr double DECADES_FACTOR = 1.1;
constexpr double LOG_STEP_PER_DECADE = 2.0 / 100.0;
constexpr double LOG_LOWEST_F = 0.001;

constexpr double LIN_REFLINE_STEP = 0.1;
// The help window's rows: more than the command table holds.
constexpr int HELP_ROWS_MAX = 64;

// Ctrl with PgUp or PgDn moves a marker this many points.
constexpr int MARKER_BIG_STEP = 20;

constexpr const char *NO_PASS_MESSAGE = "No complete pass yet: no CSV file written";
constexpr const char *NORMALIZE_OFF_MESSAGE = "Normalize off";
constexpr const char *NOTHING_STORED_MESSAGE =
    "Normalize: no memory stored yet,\nstore one (F1..F8)";
constexpr int NORMALIZE_MESSAGE_BUF = 120;
constexpr const char *BAND_WAITS_MESSAGE = "Band search on: place markers 1 and 2 (Ins)";
// A message naming a file: the prompt's text and its words.
constexpr int FILE_MESSAGE_BUF = PROMPT_LINE_BUF + 40;

constexpr int SHORT_MESSAGE_MS = 500;
constexpr int LONG_MESSAGE_MS = 1000;

// Reads a file name for a trace-file key into line; returns the name, or nullptr when none
// was entered or the prompt was abandoned because the program is ending.
const char *read_trace_name(char (&line)[PROMPT_LINE_BUF], const char *format, int slot_no) {
    char prompt[PROMPT_BUF];
    snprintf(prompt, sizeof prompt, format, slot_no);
    const char *name = read_prompt_line(line, prompt);
    if (name == nullptr || name[0] == 0) return nullptr;
    return name;
}

double linear_step() {
    return settings.freq_step != 0 ? settings.freq_step : settings.span * DIVISIONS / FINE_STEPS;
}

// The step of "+" and "-"; the reference line's row keeps it within its limits.
double refline_step() {
    return settings.dBperdiv < LIN_DISPLAY_BELOW ? LIN_REFLINE_STEP : settings.dBperdiv / 10;
}

// Waits for the key that ends a pause and returns it (an extended key as the prefix, its
// scan code still waiting). The keys that only change the view act on the way and keep
// the pause: the frozen pass stays, and the readouts read it.
int key_ending_pause() {
    for (;;) {
        const int first = getch();
        const bool extended = first == KEY_EXTENDED;
        const int key = extended ? getch() : first;
        if (run_view_key(extended, key)) continue;
        if (extended) kb_unget(key);
        return first;
    }
}

} // namespace

int store_trace_key(const Command &, int n, const char *) {
    blank_trace_mem(n);
    trace_store_request[n] = 1;
    return 0;
}

int read_trace_key(const Command &, int n, const char *) {
    char line[PROMPT_LINE_BUF];
    const char *name = read_trace_name(line, "Read trace %d from file: ", n + 1);
    if (name && read_trace(n, name) == 0) trace_mem_on[n] = 1;
    return 0;
}

int write_trace_key(const Command &, int n, const char *) {
    if (!trace_mem_on[n]) return 0;
    char line[PROMPT_LINE_BUF];
    const char *name = read_trace_name(line, "Write trace %d to file: ", n + 1);
    if (name) write_trace(n, name);
    return 0;
}

int hide_trace_key(const Command &, int n, const char *) {
    trace_mem_on[n] = 0;
    return 0;
}

int toggle_gencorr_key(const Command &, int, const char *) {
    if (settings.do_gencorr) {
        gr_mesg("Generator correction OFF");
        set_setting(&settings.do_gencorr, 0);
        delay(SHORT_MESSAGE_MS);
    } else if (gencorr_loaded) {
        gr_mesg("Generator correction ON");
        set_setting(&settings.do_gencorr, 1);
        delay(SHORT_MESSAGE_MS);
    } else {
        gr_mesg("Generator correction not initialised!");
        delay(LONG_MESSAGE_MS);
    }
    gr_mesg("");
    return 0;
}

int span_up_key(const Command &, int, const char *) {
    if (!settings.logsweep) {
        set_span(1);
        set_setting(&settings.freq_step, 0.0);
    } else if (settings.decades <= DECADES_GROW_LIMIT) {
        set_setting(&settings.decades, settings.decades * DECADES_FACTOR);
    }
    return 0;
}

int span_down_key(const Command &, int, const char *) {
    if (!settings.logsweep) {
        set_span(-1);
        set_setting(&settings.freq_step, 0.0);
    } else {
        set_setting(&settings.decades, settings.decades / DECADES_FACTOR);
    }
    return 0;
}

int left_key(const Command &, int, const char *) {
    if (!settings.logsweep) {
        set_setting(&settings.center, settings.center - linear_step());
        return 0;
    }
    double moved = settings.center / (1 + settings.decades * LOG_STEP_PER_DECADE);
    if (moved / pow(10.0, settings.decades / 2) >= LOG_LOWEST_F)
        set_setting(&settings.center, moved);
    return 0;
}

int right_key(const Command &, int, const char *) {
    if (!settings.logsweep)
        set_setting(&settings.center, settings.center + linear_step());
    else
        set_setting(&settings.center,
                    settings.center * (1 + settings.decades * LOG_STEP_PER_DECADE));
    return 0;
}

int raise_level_key(const Command &, int, const char *) {
    if (settings.ADC_mode) {
        // Only the limit the key steps towards: an offset the gain command left beyond the
        // other one stays where it is.
        set_setting_as_is(&settings.mVoffset,
                          std::min(settings.mVoffset + settings.mVperdiv / 10, MV_OFFSET_LIMIT));
    } else {
        set_setting(&settings.refline, settings.refline + refline_step());
    }
    return 0;
}

int lower_level_key(const Command &, int, const char *) {
    if (settings.ADC_mode) {
        set_setting_as_is(&settings.mVoffset,
                          std::max(settings.mVoffset - settings.mVperdiv / 10, -MV_OFFSET_LIMIT));
    } else {
        set_setting(&settings.refline, settings.refline - refline_step());
    }
    return 0;
}

int help_key(const Command &, int, const char *) {
    HelpRow rows[HELP_ROWS_MAX];
    help(rows, help_rows(rows, HELP_ROWS_MAX));
    return 0;
}

int quit_key(const Command &, int, const char *) {
    return 1;
}

int marker_add_key(const Command &, int, const char *) {
    marker_add_or_next();
    return 0;
}

int marker_remove_key(const Command &, int, const char *) {
    marker_remove();
    return 0;
}

int marker_move_key(const Command &c, int, const char *) {
    const int big = c.scan == SCAN_CTRL_PGUP || c.scan == SCAN_CTRL_PGDN ? MARKER_BIG_STEP : 1;
    marker_move(c.scan == SCAN_PGUP || c.scan == SCAN_CTRL_PGUP ? -big : big);
    return 0;
}

int marker_peak_key(const Command &, int, const char *) {
    marker_to_extreme(true);
    return 0;
}

int marker_minimum_key(const Command &, int, const char *) {
    marker_to_extreme(false);
    return 0;
}

int marker_click_key(const Command &, int, const char *) {
    int x, y;
    kb_click_position(&x, &y);
    if (y >= CRT_TOP && y <= CRT_BOTTOM) marker_at_column(x);
    return 0;
}

int delta_key(const Command &, int, const char *) {
    toggle_delta_readout();
    return 0;
}

int search_band_key(const Command &, int, const char *) {
    toggle_search_band();
    if (settings.band_search != 0 && !search_band_in_force())
        user_message(BAND_WAITS_MESSAGE, LONG_MESSAGE_MS);
    return 0;
}

int additions_help_key(const Command &, int, const char *) {
    HelpRow rows[HELP_ROWS_MAX];
    additions_help(rows, help_rows(rows, HELP_ROWS_MAX, true));
    // The readouts move between the right side and the band below the graticule.
    draw_marker_readouts(true);
    return 0;
}

int csv_key(const Command &, int, const char *text) {
    if (text[0] == '\0') return 0;
    if (!csv_pass_kept()) {
        user_message(NO_PASS_MESSAGE, LONG_MESSAGE_MS);
        return 0;
    }
    char name[PROMPT_LINE_BUF + 8];
    const ExportFormat &format = export_format(Export::levels, text, name, sizeof name);
    char s[FILE_MESSAGE_BUF + 8];
    std::snprintf(s, sizeof s, "Writing levels to \"%s\"...", name);
    gr_mesg(s);
    if (!format.write(name)) {
        report_write_failure(CANNOT_WRITE, name, errno);
        return 0;
    }
    delay(SHORT_MESSAGE_MS);
    gr_mesg("");
    return 0;
}

int mask_key(const Command &, int, const char *) {
    if (limit_mask.count == 0) {
        gr_mesg("No limit mask loaded (limit_file=)");
        delay(LONG_MESSAGE_MS);
        gr_mesg("");
        return 0;
    }
    toggle_mask();
    return 0;
}

int hold_mode_key(const Command &, int, const char *) {
    static constexpr const char *next_mode[] = {"max", "min", "off"};
    enter_setting(*setting_of(settings.hold), next_mode[settings.hold_mode]);
    return 0;
}

int hold_clear_key(const Command &, int, const char *) {
    hold_clear();
    return 0;
}

int normalize_key(const Command &, int, const char *) {
    if (settings.normalize != 0) {
        set_setting(&settings.normalize, 0);
        user_message(NORMALIZE_OFF_MESSAGE, SHORT_MESSAGE_MS);
        return 0;
    }
    const int memory = last_stored_memory();
    if (memory == 0) {
        user_message(NOTHING_STORED_MESSAGE, LONG_MESSAGE_MS);
        return 0;
    }
    // The grid of the sweep call under way: the one the key is pressed in.
    const NormalizeRefusal why =
        normalize_refusal(memory, sweep_pass().grid_f, settings.ADC_mode != 0);
    char s[NORMALIZE_MESSAGE_BUF];
    normalize_refusal_text(s, sizeof s, memory, why);
    if (why == NormalizeRefusal::none) set_setting(&settings.normalize, memory);
    user_message(s, why == NormalizeRefusal::none ? SHORT_MESSAGE_MS : LONG_MESSAGE_MS);
    return 0;
}

int filter_analysis_key(const Command &, int, const char *) {
    static constexpr int next_mode[] = {FILTER_PEAK, FILTER_NOTCH, FILTER_OFF};
    set_setting(&settings.filter_analysis, next_mode[settings.filter_analysis]);
    return 0;
}

void show_additions() {
    if (settings.classic) return;
    show_mask_verdict();
    draw_level_axis();
    draw_marker_readouts(true);
    draw_status_line(true);
    draw_filter_readout(true);
}

void set_span(int direction) {
    // i ends at the last step at or below span (never the first, which is one of the two
    // leading zeros), or at the first top step; so i - 1 and i + 1 stay inside the table.
    int i = 0;
    while (i < SPAN_STEPS - 2) {
        if (span_values[i] >= SPAN_TOP) break;
        if (span_values[i] <= settings.span && span_values[i + 1] > settings.span) break;
        ++i;
    }
    if (i < 1) i = 1;
    set_setting(&settings.span, direction > 0 ? span_values[i + 1] : span_values[i - 1]);
}

const char *read_prompt_line(char (&line)[PROMPT_LINE_BUF], const char *prompt, bool *escaped) {
    line[0] = PROMPT_CAPACITY;
    line[1] = 0;
    line[2] = 0;
    const int result = gr_gets(line, prompt);
    if (escaped != nullptr) *escaped = result == GETS_ESCAPED;
    if (kb_quit_requested()) return nullptr;
    return line + 2;
}

int run_key(bool extended, int key) {
    int n = 0;
    const Command *c = find_command(extended, key, &n);
    if (c == nullptr) return 0;
    char line[PROMPT_LINE_BUF];
    bool escaped = false;
    const char *text = c->prompt != nullptr ? read_prompt_line(line, c->prompt, &escaped) : "";
    // A prompt still open when the program is told to end is abandoned: its command
    // changes nothing and writes nothing.
    if (text == nullptr) return 1;
    if (escaped && c->keeps_on_escape) return 0;
    return c->action(*c, n, text);
}

int get_command() {
    int key = getch();
    if (key == KEY_PAUSE) {
        // The sweep waits until the next command, then runs it.
        if (!settings.classic) status_set_paused(true);
        key = key_ending_pause();
        if (!settings.classic) status_set_paused(false);
    }
    const bool extended = key == KEY_EXTENDED;
    if (extended) key = getch();
    return finish_command(run_key(extended, key));
}

int finish_command(int quit) {
    // The guards of every command belong to the loop, not to the settings' rows: a
    // negative centre loaded from the setup file stays until the first command.
    // The upper limits of centre and span are their rows' rules, applied as the commands
    // set them.
    if (settings.center < 0) set_setting(&settings.center, 0.0);
    if (settings.freq_step < 0) set_setting(&settings.freq_step, 0.0);
    if (settings.span < 0) set_setting(&settings.span, 0.0);
    show_params();
    show_additions();
    // Told to end (window closed, signal, script ended) while a command ran: end now.
    if (kb_quit_requested()) quit = 1;
    return quit;
}
