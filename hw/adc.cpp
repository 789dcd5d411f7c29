/*
 * Clocks conversions out of a serial ADC over the printer port's data lines and probes for the
 * port it answers on. start_AD issues the writes and status reads, port_flush must follow before
 * AD_count turns the tickets into a count, and read_AD does all three. Every access goes through
 * hw_settings.lpt_base, which find_port changes as it probes.
 */
#include "hw/adc.h"

#include "hw/lpt_serial.h"
#include "hw/port.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"

namespace {

constexpr int ADC_KEEP = 0xEC; // every line but D0, D1 and D4 keeps its level
constexpr int ADC_LINE = 0x80; // status bit 7, inverted by the port
constexpr int ADC_LEAD_IN_PULSES = 2;
constexpr int ADC_CLOSING_WRITES = 4;
constexpr int ADC_MAX = 4095;
constexpr int STATUS_OFFSET = 1;
constexpr int PORT_FALLBACK = 0x278;

void write_data(int value) {
    port_write(hw_settings.lpt_base, static_cast<uint8_t>(value));
}

} // namespace

PortTicket start_AD() {
    int w = port_read(hw_settings.lpt_base) & ADC_KEEP;
    write_data(w);
    w |= ADC_P0; // select high, clock low
    write_data(w);
    for (int i = 0; i < ADC_LEAD_IN_PULSES; ++i) {
        write_data(w | ADC_P1);
        write_data(w);
    }
    PortTicket first = 0;
    for (int i = 0; i < ADC_BITS; ++i) {
        write_data(w | ADC_P1);
        // The status is sampled while the clock is high, before the next write lowers it.
        const PortTicket t = port_read_later(hw_settings.lpt_base + STATUS_OFFSET);
        if (i == 0) first = t;
        write_data(w);
    }
    w &= ~ADC_P0;
    for (int i = 0; i < ADC_CLOSING_WRITES; ++i)
        write_data(w);
    if (settings.wait_states > 0)
        for (int i = 0; i < hw_settings.AD_idle_cycles; ++i)
            write_data(w);
    return first;
}

int AD_count(PortTicket first) {
    int result = 0;
    for (int i = 0; i < ADC_BITS; ++i) {
        // The port inverts the line, so a clear bit 7 reads as 1. The highest bit comes first: 1,
        // 0, 1 builds 1, 2, 5.
        const int bit = (port_value(first + static_cast<PortTicket>(i)) & ADC_LINE) == 0 ? 1 : 0;
        result = result * 2 + bit;
    }
    return result;
}

int read_AD() {
    const PortTicket first = start_AD();
    port_flush();
    return AD_count(first);
}

bool port_found = false;

int find_port() {
    port_found = true;
    for (int base : STANDARD_PORT_BASES) {
        set_setting(&hw_settings.lpt_base, base);
        int count = read_AD();
        // A count of 0 or 4095 means the line never changed during the twelve reads, so it does
        // not count as an answer.
        if (count >= 1 && count <= ADC_MAX - 1) return base;
    }
    port_found = false;
    set_setting(&hw_settings.lpt_base, PORT_FALLBACK);
    return PORT_FALLBACK;
}
