// The direct backend: raw port instructions on the printer-port ranges only, its way to the
// machine (the port instructions and the request for access to a range of ports) behind one
// seam so that a stand-in can take their place.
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

// Asks for access to the three standard printer-port ranges and to the range at
// extra_base (0 = none). Returns the number of ranges granted.
int port_direct_open(int extra_base);
void port_direct_close();
// True when address lies in one of the three standard ranges or in the range of extra_base
// (0 = none): the only addresses the direct backend ever touches.
bool port_direct_allowed(int address, int extra_base);
