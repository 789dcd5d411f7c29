// ADC conversion reading and the start-up printer-port search.
#pragma once

int read_AD();
// The port search: the first standard base whose ADC answers with a count inside its
// range, else 0x278. port_found says whether one answered.
int find_port();
extern bool port_found;
