// Trace text files (one slot) and the binary save file of all slots.
#pragma once

void write_trace(int traceno, const char *fname);
int read_trace(int traceno, const char *fname);
void store_traces();
void read_traces();
