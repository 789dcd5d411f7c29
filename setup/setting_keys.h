// Reading one setting from the setup file with its parser: a key that is missing, empty
// or unparsable leaves the target unchanged. For settings kept outside the catalogue (the
// simulated instrument's own).
#pragma once

void load_i(const char *key, int *target);
void load_hexl(const char *key, long *target);
void load_f(const char *key, double *target);
// A port address in hexadecimal digits ("%x", an optional "0x"), taken only when it is 1 to
// MAX_PORT_BASE. True when taken.
bool load_port_address(const char *key, int *target);
