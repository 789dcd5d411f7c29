// Forgiving numeric parsers: they skip a lead-in of up to 30 characters and leave the
// target unchanged when no number can be read.
#pragma once

void read_i(int *target, const char *text);
void read_hex(int *target, const char *text);
void read_hexl(long *target, const char *text);
// Unit letters M/m (x1000), K/k (x1), H/h (x0.001) also serve as the decimal point; the
// letter is replaced by '.' in text. Returns 1 when a number was stored.
int read_f(double *target, char *text);
