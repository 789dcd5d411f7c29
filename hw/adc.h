// ADC conversion reading and the start-up printer-port search.
#pragma once

int read_AD();
int find_port();
