// The parameter header and the frequency text.
#pragma once

#include "setup/version.h"

constexpr const char *PROGRAM_TITLE = "ZIRVO Trolmer v" TROLMER_VERSION;
// The top row of the centre and span line, which reaches the screen's right edge.
constexpr int PARAM_ROW = 390;

char *freq_s(double f);
void show_params();
