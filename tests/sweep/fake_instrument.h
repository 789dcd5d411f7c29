// A small instrument at the printer port for the sweep tests: it decodes every DDS word the
// program transfers (the frequencies it sets) and answers each ADC conversion with a count
// that the test chooses from the frequency set last and the pass the sweep is in. With the
// ADC mode on and no trims, read_level returns that count unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/pass_observers.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "hw/port.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "sweep/trace.h"
#include "tests/settings_for_tests.h"
#include "tests/temp_dir.h"

namespace fake_instrument {

constexpr uint8_t D0 = 0x01, D1 = 0x02, D2 = 0x04, D3 = 0x08, D4 = 0x10;
constexpr int ADC_BITS = 12;
constexpr int ADC_LEAD_IN = 2;

// The count of a conversion at frequency f (kHz) in the given pass (0 = the first pass of
// the call, counted from the jumps back to a lower frequency).
inline int (*count_of)(double f, int pass) = [](double, int) { return 0; };

inline std::vector<double> set_freqs;      // every DDS frequency transferred, in order
inline std::vector<size_t> conversions_at; // for each conversion: set_freqs.size() then
inline uint8_t data_reg = 0;
inline uint32_t word = 0;
inline int word_bits = 0;
inline int pass = 0;
inline int count = 0;
inline int adc_clocks = 0;

inline uint8_t read(int address) {
    if (address != hw_settings.lpt_base + 1) return data_reg;
    const int bit_no = adc_clocks - ADC_LEAD_IN - 1;
    if (!(data_reg & D4) || bit_no < 0 || bit_no >= ADC_BITS) return 0xFF;
    const int bit = (count >> (ADC_BITS - 1 - bit_no)) & 1;
    return bit ? 0x7F : 0xFF; // the line is inverted at the status input
}

inline void write(int address, uint8_t value) {
    if (address != hw_settings.lpt_base) return;
    const uint8_t rising = value & ~data_reg;
    if ((rising & D2)) {
        word = 0;
        word_bits = 0;
    }
    if ((rising & D1) && (value & D2)) {
        if (value & D0) word |= 1u << word_bits;
        word_bits++;
    }
    if (rising & D3) {
        const double f = word * hw_settings.fref / 4294967296.0;
        if (!set_freqs.empty() && f < set_freqs.back()) pass++;
        set_freqs.push_back(f);
    }
    if (rising & D4) {
        const double f = set_freqs.empty() ? 0.0 : set_freqs.back();
        count = count_of(f, pass);
        adc_clocks = 0;
        conversions_at.push_back(set_freqs.size());
    }
    if ((rising & D1) && (value & D4)) adc_clocks++;
    data_reg = value;
}

inline const PortBackend backend = {read, write};

// Conversions made while the generator stood at set_freqs[n].
inline int conversions_at_step(size_t n) {
    int k = 0;
    for (size_t at : conversions_at)
        if (at == n + 1) k++;
    return k;
}

// The hardware and level settings the decoding relies on, the backend in place and a
// blank screen; sweep settings in a plain state, and the program's observers of the passes.
inline void install() {
    install_pass_observers();
    set_freqs.clear();
    conversions_at.clear();
    data_reg = 0;
    pass = 0;
    count_of = [](double, int) { return 0; };
    hw_settings_for_tests().lpt_base = 0x378;
    hw_settings_for_tests().fref = 50000.0;
    hw_settings_for_tests().DDS_load_bits = 32;
    hw_settings_for_tests().DDS_MSB_first = 0;
    hw_settings_for_tests().do_PLL = 0;
    hw_settings_for_tests().track_offset_alternate = 0;
    settings_for_tests().ext_mult = 1.0;
    settings_for_tests().fofs = 0.0;
    settings_for_tests().ADC_mode = 1;
    settings_for_tests().linear = 0;
    settings_for_tests().wait_states = 0;
    settings_for_tests().AD_gain_trim = 1.0;
    settings_for_tests().AD_offset_trim = 0.0;
    settings_for_tests().mVperdiv = 100.0;
    settings_for_tests().mVoffset = 0.0;
    settings_for_tests().skip_points = 0;
    settings_for_tests().fbreak_lo = 0.0;
    settings_for_tests().fbreak_hi = 1e9;
    settings_for_tests().do_BW = 0;
    settings_for_tests().trace_labels = 0;
    for (int s = 0; s < TRACE_SLOTS; s++) {
        blank_trace_mem(s);
        trace_mem_on[s] = 0;
        trace_store_request[s] = 0;
    }
    port_set_backend(&backend);
    for (auto &row : screen_pixels)
        for (auto &px : row)
            px = BLACK;
}

// A key script in a temporary file, opened as the keyboard.
inline void use_script(const std::string &text) {
    const TempDir tmp("sweep_keys");
    const std::string path = (tmp / "keys").string();
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    kb_open_script(path.c_str());
}

} // namespace fake_instrument
