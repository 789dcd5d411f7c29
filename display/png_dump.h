// PNG screen dumps (an addition): the area of the BMP dump, indexed with the screen's
// 16-colour palette, so every pixel holds the colour number the screen shows.
#pragma once

// Writes the xsize x ysize pixels at the top left of the screen to fname through the one
// file writer. False, with errno telling why, when it cannot be written (an older file of
// that name stays whole).
bool write_png_dump(const char *fname, long xsize, long ysize);
// The same, with the dump's size from the setup (bmp_xsize, bmp_ysize): the h key's PNG
// format.
bool screendump_png(const char *fname);
