#include "hw/port_setup.h"

#include <cstdint>

#include "hw/frequency.h"
#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings_catalogue.h"

namespace {

constexpr int CONTROL_INVERTED_LINES = 0x0B; // the port inverts control bits 0, 1 and 3
constexpr int CONTROL_OFFSET = 2;

} // namespace

void write_control_lines() {
    port_write(
        hw_settings.lpt_base + CONTROL_OFFSET,
        static_cast<uint8_t>((hw_settings.lpt_control ^ CONTROL_INVERTED_LINES) & CONTROL_LINES));
}

void load_fixed_pll_words() {
    // An inverted enable line sits at its active level from power-on, so the start-up
    // probes' clocks went into that PLL; putting the line at rest first ends that junk
    // word before the real ones go in.
    if (hw_settings.do_PLL != 0) pll_enb(0);
    if (hw_settings.do_aux_PLL != 0 || hw_settings.aux_PLL_track != 0) aux_enb(0);
    if (hw_settings.do_PLL != 0) {
        load_C(hw_settings.PLL_C);
        load_R(hw_settings.PLL_R);
    }
    if (hw_settings.do_aux_PLL != 0) {
        aux_load_C(hw_settings.aux_PLL_C);
        aux_load_R(hw_settings.aux_PLL_R);
        if (hw_settings.aux_PLL_track == 0) aux_load_N(hw_settings.aux_PLL_N);
    }
}
