#include "display/status_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/axis_values.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/params_header.h"
#include "hw/adc.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STATUS_ROW = 416;
constexpr int STATUS_LEFT = CRT_LEFT;
constexpr double RATE_WINDOW_S = 1.0; // the rate counts the passes of at least this long
constexpr int WARNING = 12;           // light red

bool paused = false;
double rate = 0;
long window_passes = 0;
double window_start = 0; // seconds
bool window_open = false;
char shown[STATUS_BUF] = "";
MaskStatus mask_status = MaskStatus::none;
double mask_margin = 0;
double mask_f = 0;

const char *dut_name(SimDut dut) {
    switch (dut) {
    case SimDut::through:
        return "through";
    case SimDut::bandpass:
        return "bandpass";
    case SimDut::notch:
        return "notch";
    case SimDut::lowpass:
        return "lowpass";
    case SimDut::highpass:
        return "highpass";
    }
    return "";
}

// The port search found nothing, and the setup file names no port of its own for it.
bool no_instrument() {
    if (port_found) return false;
    for (int base : STANDARD_PORT_BASES)
        if (lpt_base == base) return true;
    return false;
}

// Appends part after two blanks; what does not fit the line is cut.
void append(char *text, const char *part) {
    size_t used = std::strlen(text);
    for (const char *p = used > 0 ? "  " : ""; *p != '\0' && used + 1 < STATUS_BUF; ++p)
        text[used++] = *p;
    for (const char *p = part; *p != '\0' && used + 1 < STATUS_BUF; ++p)
        text[used++] = *p;
    text[used] = '\0';
}

void append_mask(char *text) {
    char part[STATUS_BUF];
    switch (mask_status) {
    case MaskStatus::none:
        return;
    case MaskStatus::waiting:
        append(text, "MASK");
        return;
    case MaskStatus::no_points:
        append(text, "MASK: no point");
        return;
    case MaskStatus::pass:
    case MaskStatus::fail: {
        char f[STATUS_BUF / 2];
        frequency_text(f, sizeof f, mask_f);
        std::snprintf(part, sizeof part, "%s %+.2fdB at %s",
                      mask_status == MaskStatus::pass ? "PASS" : "FAIL", mask_margin, f);
        append(text, part);
        return;
    }
    }
}

} // namespace

void status_text(char *text) {
    text[0] = '\0';
    if (no_instrument()) append(text, "NO INSTRUMENT");
    append_mask(text);
    char part[STATUS_BUF];
    const char *driver = port_driver_in_use();
    if (std::strcmp(driver, "sim") == 0)
        std::snprintf(part, sizeof part, "sim %s", dut_name(sim_settings.dut));
    else
        std::snprintf(part, sizeof part, "%s", driver);
    append(text, part);
    if (paused) append(text, "PAUSED");
    if (do_gencorr)
        append(text, "GENCORR");
    else if (do_sinx && !use_if && !ADC_mode)
        append(text, "SINX");
    if (do_emphasis && emphasis_dB != 0) {
        std::snprintf(part, sizeof part, "EMPH %+.1fdB/oct", emphasis_dB);
        append(text, part);
    }
    if (ext_atten != 0) {
        std::snprintf(part, sizeof part, "ATT %+.1fdB", ext_atten);
        append(text, part);
    }
    if (fofs != 0) {
        char f[STATUS_BUF / 2];
        frequency_text(f, sizeof f, fofs);
        std::snprintf(part, sizeof part, "OFS %s", f);
        append(text, part);
    }
    if (ext_mult != 1) {
        std::snprintf(part, sizeof part, "MULT x%g", ext_mult);
        append(text, part);
    }
    std::snprintf(part, sizeof part, "%.1f passes/s", rate);
    append(text, part);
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
    window_start = seconds;
    window_passes = 0;
    draw_status_line(false);
}

void status_set_paused(bool p) {
    paused = p;
    // A pass timed across the pause would make the rate too low.
    window_open = false;
    draw_status_line(false);
}

double status_pass_rate() {
    return rate;
}

void status_reset_rate() {
    window_open = false;
}

void draw_status_line(bool force) {
    char text[STATUS_BUF];
    status_text(text);
    const bool warn = no_instrument() || mask_status == MaskStatus::fail;
    if (!force && std::strcmp(text, shown) == 0) return;
    std::snprintf(shown, sizeof shown, "%s", text);
    const int th = textheight("W");
    clear_box(STATUS_LEFT, STATUS_ROW, getmaxx(), STATUS_ROW + th - 1);
    setcolor(warn ? WARNING : LIGHTGRAY);
    outtextxy(STATUS_LEFT, STATUS_ROW, text);
}

void status_set_mask(MaskStatus status, double worst_margin, double worst_f) {
    mask_status = status;
    mask_margin = worst_margin;
    mask_f = worst_f;
    draw_status_line(false);
}
