// The parameter header and the frequency text.
#pragma once

#include "setup/version.h"

constexpr const char *PROGRAM_TITLE = "ZIRVO Trolmer v" TROLMER_VERSION;

char *freq_s(double f);
void show_params();
