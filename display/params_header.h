// The parameter header and the frequency text.
#pragma once

constexpr const char *PROGRAM_TITLE = "ZIRVO Trolmer v3.22";

char *freq_s(double f);
void show_params();
