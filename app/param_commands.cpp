// The letter commands: most prompt for a value, check its range and, for some settings,
// rewrite the setup file at once.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "display/bmp_dump.h"
#include "display/bw_panel.h"
#include "display/keyboard.h"
#include "display/text_output.h"
#include "measure/gen_corr.h"
#include "setup/hw_settings.h"
#include "setup/parsers.h"
#include "setup/settings.h"
#include "setup/setup_file.h"

namespace {

// Each entry is the command letter followed by its prompt; "q" ends a table.
constexpr char TABLE_END = 'q';

const char *const prompts[] = {
    "fcenter frequency: ",
    "ofrequency offset: ",
    "cCpar[pF] for LC analysis: ",
    "sfrequency span/div: ",
    "ifrequency increment: ",
    "dresolution dB/div (0->lin): ",
    "rreference line: ",
    "pprinter port address (hex): ",
    "mexternal multiplier: ",
    "llogarithmic sweep - decades (0->lin): ",
    "eemphasis dB/octave (0->off): ",
    "tscreen title: ",
    "kskip points: ",
    "wwait states: ",
    "zzero line calibration at: ",
    "aexternal attenuator (dB): ",
    "hgenerate BMP file name: ",
    "q",
};

const char *const ADC_prompts[] = {
    "fcenter frequency: ",
    "ofrequency offset: ",
    "sfrequency span/div: ",
    "ifrequency increment: ",
    "ggain (mV/div): ",
    "zzero line offset (mV): ",
    "pprinter port address (hex): ",
    "mexternal multiplier: ",
    "llogarithmic sweep - decades (0->lin): ",
    "tscreen title: ",
    "kskip points: ",
    "wwait states: ",
    "hgenerate BMP file name: ",
    "q",
};

// The capacity byte of a prompt's input line: at most 70 characters are typed.
constexpr int LINE_CAPACITY = 71;
// Room for "%f" of any double (up to 309 integer digits), so no value is ever cut.
constexpr int VALUE_BUF = 400;

constexpr double CPAR_MAX = 10000.0;
constexpr double LIN_DISPLAY_BELOW = 0.2; // dB per division below which the display is linear
constexpr double LIN_DB_PER_DIV = 0.1;
constexpr double DB_PER_DIV_MAX = 20.0;
constexpr double MAX_DECADES = 5.0;
constexpr double REFLINE_LIMIT = 80.0;
constexpr double MV_PER_DIV_MIN = 10.0;
constexpr double MV_OFFSET_LIMIT = 5000.0;
constexpr int WAIT_STATES_MAX = 3000;
constexpr double TOP_OFFSET_DIVS = 4.0; // divisions from the centre line to the top edge
constexpr const char *BMP_EXTENSION = ".bmp";

int fold_case(int key) {
    return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
}

// The prompt of the letter in the table, or nullptr when the table has none for it.
const char *find_prompt(const char *const *table, int letter) {
    for (int i = 0; table[i][0] != TABLE_END; ++i)
        if (table[i][0] == letter) return table[i] + 1;
    return nullptr;
}

// read_f on a copy, since it rewrites the unit letter. A typed "inf" or "nan" is refused
// like text without a number: such a value would leave no usable setting behind.
int read_value(double *target, const char *text) {
    char copy[PROMPT_LINE_BUF];
    snprintf(copy, sizeof copy, "%s", text);
    double value = *target;
    if (!read_f(&value, copy) || !std::isfinite(value)) return 0;
    *target = value;
    return 1;
}

void write_double(const char *key, double value) {
    char text[VALUE_BUF];
    snprintf(text, sizeof text, "%f", value);
    update_set_string(key, text);
}

void write_int(const char *key, const char *format, int value) {
    char text[VALUE_BUF];
    snprintf(text, sizeof text, format, value);
    update_set_string(key, text);
}

void hardcopy(const char *name) {
    if (name[0] == 0) return;
    if (strchr(name, '.'))
        snprintf(bmp_fname, sizeof bmp_fname, "%s", name);
    else
        snprintf(bmp_fname, sizeof bmp_fname, "%s%s", name, BMP_EXTENSION);
    if (color_bmp)
        screendump_bmp_color();
    else
        screendump_bmp();
}

void zero_line_calibration(const char *text) {
    double level = 0;
    if (gencorr_disable || !read_value(&level, text)) return;
    gen_calibrate(level);
    // Recorded only when the table was kept: the next start would otherwise switch on a
    // correction it cannot load.
    if (write_gen_lookup() == 0) update_set_string("do_gencorr", "1");
}

// Runs the action of a letter in the current mode; text is the line typed at its prompt
// (empty when the letter has none). Returns 1 for the exit command.
int letter_action(int letter, const char *text) {
    const bool level_mode = !ADC_mode;
    switch (letter) {
    case 'a':
        if (!level_mode) break;
        read_value(&ext_atten, text);
        write_double("ext_atten", ext_atten);
        break;
    case 'b':
        if (do_BW || ADC_mode) {
            do_BW = 0;
        } else {
            do_BW = 1;
            clear_BW();
        }
        break;
    case 'c':
        if (!level_mode) break;
        read_value(&Cpar, text);
        if (Cpar <= 0) Cpar = 0;
        if (Cpar >= CPAR_MAX) Cpar = CPAR_MAX;
        write_double("Cpar", Cpar);
        break;
    case 'd':
        if (!level_mode) break;
        read_value(&dBperdiv, text);
        linear = 0;
        if (dBperdiv < LIN_DISPLAY_BELOW) {
            dBperdiv = LIN_DB_PER_DIV;
            linear = 1;
        }
        if (dBperdiv >= DB_PER_DIV_MAX) dBperdiv = DB_PER_DIV_MAX;
        write_double("dBperdiv", dBperdiv);
        break;
    case 'e':
        if (!level_mode) break;
        read_value(&emphasis_dB, text);
        do_emphasis = emphasis_dB != 0 ? 1 : 0;
        write_double("emphasis_dB", emphasis_dB);
        break;
    case 'f':
        read_value(&center, text);
        break;
    case 'g':
        if (level_mode) break;
        {
            // The top edge of the display keeps its level while the gain changes.
            double top = TOP_OFFSET_DIVS * mVperdiv - mVoffset;
            read_value(&mVperdiv, text);
            if (mVperdiv <= MV_PER_DIV_MIN) mVperdiv = MV_PER_DIV_MIN;
            mVoffset = TOP_OFFSET_DIVS * mVperdiv - top;
        }
        break;
    case 'h':
        hardcopy(text);
        break;
    case 'i':
        read_value(&freq_step, text);
        break;
    case 'k':
        read_i(&skip_points, text);
        break;
    case 'l':
        read_value(&decades, text);
        logsweep = decades > 0 && decades <= MAX_DECADES ? 1 : 0;
        write_double("decades", decades);
        break;
    case 'm':
        read_value(&ext_mult, text);
        if (ext_mult <= 1) ext_mult = 1;
        write_double("ext_mult", ext_mult);
        break;
    case 'o':
        read_value(&fofs, text);
        write_double("fofs", fofs);
        break;
    case 'p':
        read_hex(&lpt_base, text);
        write_int("lpt_base", "%x", lpt_base);
        break;
    case 'q':
        return 1;
    case 'r':
        if (!level_mode) break;
        read_value(&refline, text);
        if (refline < -REFLINE_LIMIT) refline = -REFLINE_LIMIT;
        if (refline > REFLINE_LIMIT) refline = REFLINE_LIMIT;
        break;
    case 's':
        read_value(&span, text);
        break;
    case 't':
        snprintf(title, sizeof title, "%s", text);
        update_set_string("title", title);
        break;
    case 'v':
        ADC_mode = ADC_mode ? 0 : 1;
        if (ADC_mode) do_BW = 0;
        break;
    case 'w':
        read_i(&wait_states, text);
        if (wait_states < 0) wait_states = 0;
        if (wait_states > WAIT_STATES_MAX) wait_states = WAIT_STATES_MAX;
        write_int("wait_states", "%d", wait_states);
        break;
    case 'z':
        if (level_mode) {
            zero_line_calibration(text);
        } else {
            read_value(&mVoffset, text);
            if (mVoffset <= -MV_OFFSET_LIMIT) mVoffset = -MV_OFFSET_LIMIT;
            if (mVoffset >= MV_OFFSET_LIMIT) mVoffset = MV_OFFSET_LIMIT;
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

const char *read_prompt_line(char (&line)[PROMPT_LINE_BUF], const char *prompt) {
    line[0] = LINE_CAPACITY;
    line[1] = 0;
    line[2] = 0;
    gr_gets(line, prompt);
    if (kb_quit_requested()) return nullptr;
    return line + 2;
}

int letter_command(int key) {
    const int letter = fold_case(key);
    const char *prompt = find_prompt(ADC_mode ? ADC_prompts : prompts, letter);
    if (prompt == nullptr) return letter_action(letter, "");
    char line[PROMPT_LINE_BUF];
    const char *text = read_prompt_line(line, prompt);
    // A prompt still open when the program is told to end is abandoned: its command
    // changes nothing and writes nothing.
    if (text == nullptr) return 1;
    return letter_action(letter, text);
}
