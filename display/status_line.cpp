#include "display/status_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/axis_values.h"
#include "display/font.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/text_output.h"
#include "hw/adc.h"
#include "hw/port.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The band below the centre/span line, the graticule's width: two rows, under the row the
// marker readout takes there while a help page is shown, above the message box.
constexpr int STATUS_LEFT = CRT_LEFT;
constexpr int STATUS_RIGHT = CRT_RIGHT;
constexpr int STATUS_TOP = 411;
constexpr int STATUS_PITCH = 10;
constexpr int STATUS_ROWS = 2;
static_assert(STATUS_TOP + (STATUS_ROWS - 1) * STATUS_PITCH + FONT_CELL <= MSG_YBEG);
constexpr const char *SEPARATOR = "  ";

constexpr double RATE_WINDOW_S = 1.0; // the rate counts the passes of at least this long
constexpr double RATE_FINE = 0.1;     // slower rates are shown to two significant digits
// The rate keeps its place on the line up to this wide a figure, so a changing rate never
// moves it on or off the line.
constexpr const char *RATE_WIDEST = "9999.9 passes/s";
constexpr int WARNING = 12; // light red
constexpr int PART_BUF = 64;
constexpr int NUMBER_BUF = 32; // a number or a frequency within a part
// Decimals of the settings' numbers on the line, before their trailing zeros go.
constexpr int DB_DECIMALS = 2;
constexpr int MULT_DECIMALS = 6;

bool paused = false;
bool rate_known = false;
double rate = 0;
long window_passes = 0;
double window_start = 0; // seconds
bool window_open = false;
char shown[STATUS_BUF] = "";
MaskStatus mask_status = MaskStatus::none;
double mask_margin = 0;
double mask_f = 0;
int averaged_passes = 0; // AVG k/N: k
int averaged_over = 1;   // and N; 1: off
bool band_in_force = false;

// The parts of the line, from the one to keep longest to the one left out first when the
// band is full. On the line they stand in their own order (part_order).
enum class Weight {
    no_instrument,
    mask,
    normalize,
    hold,
    average,
    band,
    pause,
    gen_corr,
    attenuator,
    emphasis,
    offset,
    multiplier,
    sinx,
    driver,
    rate,
    count
};
constexpr int PART_COUNT = static_cast<int>(Weight::count);

// The order on the line: warnings and the verdict, the instrument, the readings' meaning,
// the rate.
constexpr Weight part_order[PART_COUNT] = {
    Weight::no_instrument, Weight::mask,       Weight::normalize, Weight::hold,
    Weight::average,       Weight::band,       Weight::driver,    Weight::pause,
    Weight::gen_corr,      Weight::sinx,       Weight::emphasis,  Weight::attenuator,
    Weight::offset,        Weight::multiplier, Weight::rate,
};

struct Part {
    char text[PART_BUF];
    bool present;
};

// The port search found nothing, and the setup file names no port of its own for it.
bool no_instrument() {
    if (port_found) return false;
    for (int base : STANDARD_PORT_BASES)
        if (hw_settings.lpt_base == base) return true;
    return false;
}

void mask_text(char *out) {
    switch (mask_status) {
    case MaskStatus::none:
        out[0] = '\0';
        return;
    case MaskStatus::waiting:
        std::snprintf(out, PART_BUF, "MASK");
        return;
    case MaskStatus::no_points:
        std::snprintf(out, PART_BUF, "MASK: no point");
        return;
    case MaskStatus::pass:
    case MaskStatus::fail: {
        char f[NUMBER_BUF];
        short_frequency_text(f, sizeof f, mask_f, 0);
        std::snprintf(out, PART_BUF, "%s %+.2fdB at %s",
                      mask_status == MaskStatus::pass ? "PASS" : "FAIL", mask_margin, f);
        return;
    }
    }
}

// k at its widest is N: the part keeps its place on the line while k grows.
void average_text(char *out, int passes) {
    if (averaged_over > 1) std::snprintf(out, PART_BUF, "AVG %d/%d", passes, averaged_over);
}

void rate_text(char *out) {
    if (!rate_known)
        std::snprintf(out, PART_BUF, "-- passes/s");
    else if (rate < RATE_FINE)
        std::snprintf(out, PART_BUF, "%.2g passes/s", rate);
    else
        std::snprintf(out, PART_BUF, "%.1f passes/s", rate);
}

// Every part's text with the settings in force; absent parts are empty. The corrections
// are those the level reading applies.
void collect_parts(Part (&parts)[PART_COUNT]) {
    for (Part &p : parts)
        p.text[0] = '\0';
    auto part = [&parts](Weight w) -> char * { return parts[static_cast<int>(w)].text; };
    char number[NUMBER_BUF];

    if (no_instrument()) std::snprintf(part(Weight::no_instrument), PART_BUF, "NO INSTRUMENT");
    mask_text(part(Weight::mask));
    port_describe(part(Weight::driver), PART_BUF);
    if (paused) std::snprintf(part(Weight::pause), PART_BUF, "PAUSED");
    if (settings.hold_mode != HOLD_OFF)
        std::snprintf(part(Weight::hold), PART_BUF,
                      settings.hold_mode == HOLD_MAX ? "MAXHOLD" : "MINHOLD");
    average_text(part(Weight::average), averaged_passes);
    if (band_in_force) std::snprintf(part(Weight::band), PART_BUF, "BAND");

    if (settings.normalize != 0)
        std::snprintf(part(Weight::normalize), PART_BUF, "NORM M%d", settings.normalize);

    const Corrections in_force = corrections_in_force();
    if (in_force.gen_corr) std::snprintf(part(Weight::gen_corr), PART_BUF, "GENCORR");
    if (in_force.sinx) std::snprintf(part(Weight::sinx), PART_BUF, "SINX");
    if (in_force.emphasis) {
        short_number_text(number, sizeof number, settings.emphasis_dB, DB_DECIMALS, true);
        std::snprintf(part(Weight::emphasis), PART_BUF, "EMPH %sdB/oct", number);
    }
    if (in_force.attenuator) {
        short_number_text(number, sizeof number, settings.ext_atten, DB_DECIMALS, true);
        std::snprintf(part(Weight::attenuator), PART_BUF, "ATT %sdB", number);
    }
    if (settings.fofs != 0) {
        short_frequency_text(number, sizeof number, settings.fofs, 0);
        std::snprintf(part(Weight::offset), PART_BUF, "OFS %s", number);
    }
    if (settings.ext_mult != 1) {
        short_number_text(number, sizeof number, settings.ext_mult, MULT_DECIMALS, false);
        std::snprintf(part(Weight::multiplier), PART_BUF, "MULT x%s", number);
    }
    rate_text(part(Weight::rate));
    for (Part &p : parts)
        p.present = p.text[0] != '\0';
}

int part_width(const Part (&parts)[PART_COUNT], Weight w) {
    const int width = textwidth(parts[static_cast<int>(w)].text);
    char widest[PART_BUF] = "";
    if (w == Weight::rate) std::snprintf(widest, sizeof widest, "%s", RATE_WIDEST);
    if (w == Weight::average) average_text(widest, averaged_over);
    const int widest_width = textwidth(widest);
    return width > widest_width ? width : widest_width;
}

// The present parts in their order, row after row; false when they need more rows than
// the band has. text gets the rows, separated by line feeds.
bool lay_out(const Part (&parts)[PART_COUNT], char *text) {
    const int band = STATUS_RIGHT - STATUS_LEFT;
    const int gap = textwidth(SEPARATOR);
    int row = 0;
    int used = 0; // pixels on the row so far
    size_t len = 0;
    text[0] = '\0';
    for (Weight w : part_order) {
        const Part &p = parts[static_cast<int>(w)];
        if (!p.present) continue;
        const int width = part_width(parts, w);
        if (used > 0 && used + gap + width > band) {
            if (++row == STATUS_ROWS) return false;
            used = 0;
            len += std::snprintf(text + len, STATUS_BUF - len, "\n");
        }
        if (width > band) return false;
        if (used > 0) len += std::snprintf(text + len, STATUS_BUF - len, "%s", SEPARATOR);
        len += std::snprintf(text + len, STATUS_BUF - len, "%s", p.text);
        used += (used > 0 ? gap : 0) + width;
    }
    return true;
}

// Draws text's rows from the band's top.
void draw_rows(const char *text) {
    int y = STATUS_TOP;
    char row[STATUS_BUF];
    while (*text != '\0') {
        const size_t n = std::strcspn(text, "\n");
        std::snprintf(row, sizeof row, "%.*s", static_cast<int>(n), text);
        outtextxy(STATUS_LEFT, y, row);
        y += STATUS_PITCH;
        text += n;
        if (*text == '\n') ++text;
    }
}

} // namespace

void status_text(char *text) {
    Part parts[PART_COUNT];
    collect_parts(parts);
    // The least important part still present gives way until the rest fits.
    for (int drop = PART_COUNT - 1; !lay_out(parts, text) && drop >= 0; drop--)
        parts[drop].present = false;
}

void status_pass_ended(bool complete) {
    if (!complete) return;
    status_pass_ended_at(std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
}

void status_pass_ended_at(double seconds) {
    if (!window_open) {
        window_open = true;
        window_start = seconds;
        window_passes = 0;
        return;
    }
    ++window_passes;
    const double elapsed = seconds - window_start;
    if (elapsed < RATE_WINDOW_S) return;
    rate = window_passes / elapsed;
    rate_known = true;
    window_start = seconds;
    window_passes = 0;
    draw_status_line(false);
}

void status_set_paused(bool p) {
    paused = p;
    // A pass timed across the pause would make the rate too low; the rate before it may
    // no longer hold after it.
    window_open = false;
    rate_known = false;
    draw_status_line(false);
}

double status_pass_rate() {
    return rate_known ? rate : 0;
}

void status_reset_rate() {
    window_open = false;
    rate_known = false;
    draw_status_line(false);
}

void draw_status_line(bool force) {
    char text[STATUS_BUF];
    status_text(text);
    const bool warn = no_instrument() || mask_status == MaskStatus::fail;
    if (!force && std::strcmp(text, shown) == 0) return;
    std::snprintf(shown, sizeof shown, "%s", text);
    const int th = textheight("W");
    clear_box(STATUS_LEFT, STATUS_TOP, STATUS_RIGHT,
              STATUS_TOP + (STATUS_ROWS - 1) * STATUS_PITCH + th - 1);
    setcolor(warn ? WARNING : LIGHTGRAY);
    draw_rows(text);
}

void status_set_average(int passes, int count) {
    averaged_passes = passes;
    averaged_over = count;
    draw_status_line(false);
}

void status_set_mask(MaskStatus status, double worst_margin, double worst_f) {
    mask_status = status;
    mask_margin = worst_margin;
    mask_f = worst_f;
    draw_status_line(false);
}

void status_set_band(bool in_force) {
    band_in_force = in_force;
    draw_status_line(false);
}
