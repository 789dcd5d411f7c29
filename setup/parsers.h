// Forgiving numeric parsers: they skip a lead-in of up to 30 characters and leave the
// target unchanged when no number can be read.
//
// A number that does not fit its target is not a number for that target: the target stays
// unchanged, as for text without a number. read_i takes what fits an int. read_hex and
// read_hexl take any 32-bit value (hexadecimal up to 0xFFFFFFFF, decimal -2147483648 to
// 4294967295): read_hex stores its low 16 bits as 0 to 65535, since the values it reads are
// I/O addresses and bit masks; read_hexl stores all 32 bits as 0 to 4294967295, since the
// values it reads are register words whose every bit counts. read_f takes only finite
// results.
#pragma once

// Characters skipped at most before the number must start.
constexpr int MAX_LEAD_IN = 30;

void read_i(int *target, const char *text);
void read_hex(int *target, const char *text);
void read_hexl(long *target, const char *text);
// Unit letters M/m (x1000), K/k (x1), H/h (x0.001) also serve as the decimal point; the
// letter is replaced by '.' in text. Returns 1 when a number was stored.
int read_f(double *target, char *text);
