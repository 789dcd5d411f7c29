// A recording port backend for the instrument-side tests: it keeps the data register of
// one port, answers status reads from a responder and records every access in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hw/port.h"

struct PortEvent {
    char kind; // 'R' or 'W'
    int address;
    uint8_t value;
};

namespace rec {

inline std::vector<PortEvent> events;
inline int base = 0x378;
inline uint8_t data = 0;
// Every read but that of the data register at base; absent (0xFF) by default.
inline std::function<uint8_t(int address)> status = [](int) -> uint8_t { return 0xFF; };

inline uint8_t read(int address) {
    uint8_t v = 0xFF;
    if (address == base)
        v = data;
    else
        v = status(address);
    events.push_back({'R', address, v});
    return v;
}

inline void write(int address, uint8_t value) {
    if (address == base) data = value;
    events.push_back({'W', address, value});
}

inline const PortBackend backend = {read, write};

// Fresh recorder in place as the port backend.
inline void install(int port_base = 0x378, uint8_t initial_data = 0) {
    events.clear();
    base = port_base;
    data = initial_data;
    status = [](int) -> uint8_t { return 0xFF; };
    port_set_backend(&backend);
}

inline std::vector<uint8_t> writes_to(int address) {
    std::vector<uint8_t> out;
    for (const PortEvent &e : events)
        if (e.kind == 'W' && e.address == address) out.push_back(e.value);
    return out;
}

inline int count(char kind, int address) {
    int n = 0;
    for (const PortEvent &e : events)
        if (e.kind == kind && e.address == address) ++n;
    return n;
}

// The D0 levels at every rising edge of D1 in the data-register writes for which
// selected(byte) holds: what a chip enabled by that condition shifts in.
inline std::vector<int> clocked_bits(const std::vector<uint8_t> &writes,
                                     const std::function<bool(uint8_t)> &selected,
                                     uint8_t start = 0) {
    std::vector<int> bits;
    uint8_t prev = start;
    for (uint8_t w : writes) {
        if ((w & 0x02) && !(prev & 0x02) && selected(w)) bits.push_back(w & 0x01);
        prev = w;
    }
    return bits;
}

// The bits as a number, first bit most significant.
inline unsigned long msb_value(const std::vector<int> &bits) {
    unsigned long v = 0;
    for (int b : bits)
        v = v * 2 + static_cast<unsigned long>(b);
    return v;
}

} // namespace rec
