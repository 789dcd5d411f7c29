// ADC conversion reading and the start-up printer-port search.
#pragma once

#include "hw/port.h"

constexpr int ADC_BITS = 12;

// One conversion, its bits read later: returns the ticket of the first of its ADC_BITS
// status reads, whose tickets follow one another.
PortTicket start_AD();
// The count of the conversion whose first status read is first, once its batch is back.
int AD_count(PortTicket first);
// One conversion, waited for.
int read_AD();
// The port search: the first standard base whose ADC answers with a count inside its
// range, else 0x278. port_found says whether one answered.
int find_port();
extern bool port_found;
