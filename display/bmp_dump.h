// BMP screen dumps: 1-bit black on white, or 4-bit colour.
#pragma once

#include "setup/text_limits.h"

extern char bmp_fname[PATH_BUF];

void screendump_bmp();
void screendump_bmp_color();
