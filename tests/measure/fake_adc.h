// An ADC at the printer port that presents scripted conversions: a rising select line (D4)
// starts a conversion of the next count, whose bits the following status reads present,
// most significant first, on the inverted status line. Everything else is ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "hw/port.h"
#include "setup/hw_settings.h"

namespace fake_adc {

inline std::vector<int> counts;
inline size_t next_count = 0;
inline int conversions = 0;
inline int current = 0;
inline int status_reads = 0;
inline uint8_t data_reg = 0;

constexpr uint8_t SELECT = 0x10;
constexpr int BITS = 12;

inline uint8_t read(int address) {
    if (address != hw_settings.lpt_base + 1) return data_reg;
    const int bit = (current >> (BITS - 1 - status_reads % BITS)) & 1;
    status_reads++;
    return bit ? 0x7F : 0xFF;
}

inline void write(int address, uint8_t value) {
    if (address != hw_settings.lpt_base) return;
    if ((value & SELECT) && !(data_reg & SELECT)) {
        current = counts.empty() ? 0 : counts[next_count++ % counts.size()];
        conversions++;
        status_reads = 0;
    }
    data_reg = value;
}

inline const PortBackend backend = {read, write};

// Installs the ADC with the counts it converts, in turn.
inline void install(std::vector<int> scripted) {
    counts = std::move(scripted);
    next_count = 0;
    conversions = 0;
    port_set_backend(&backend);
}

} // namespace fake_adc
