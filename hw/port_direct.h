// The direct backend's way to the machine: its port instructions and its request for access
// to a range of ports, behind one seam so that a stand-in can take their place.
#pragma once

#include <cstdint>

struct DirectPortOps {
    // Asks for (on) or gives back (!on) access to span ports from base: 0 when done, else
    // -1 with errno set.
    int (*access)(int base, int span, bool on);
    uint8_t (*in)(int address);
    void (*out)(int address, uint8_t value);
};

// Puts ops in place for every later open, read and write of the direct backend; a null
// pointer puts the machine's own instructions back.
void port_direct_use_ops(const DirectPortOps *ops);
