// BMP screen dumps: 1-bit black on white, or 4-bit colour.
#pragma once

#include <cstdint>

#include "setup/text_limits.h"

extern char bmp_fname[PATH_BUF];

// The file header, info header and palette of a BMP file. The fields are written to the
// file one by one in little-endian order, in the order they stand here, without gaps.
struct tagBITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};

struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    uint32_t biWidth;
    uint32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct tagRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

constexpr int BMP_PALETTE_SIZE = 16;

struct tagBITMAPFILEINFO {
    tagBITMAPFILEHEADER bmiFileHeader;
    tagBITMAPINFOHEADER bmiHeader;
    tagRGBQUAD bmiColors[BMP_PALETTE_SIZE];
};

// Offsets of the pixel rows: headers plus 2 or 16 palette entries.
constexpr long BMP_MONO_OFFBITS = 62;
constexpr long BMP_COLOR_OFFBITS = 118;

extern tagBITMAPFILEINFO bmp_header;

// Fill bmp_header for a file of size bytes holding an image of xsize x ysize pixels;
// the 1-bit variant sets the first two palette entries only.
void fill_bmp_header(long size, long xsize, long ysize);
void fill_bmp_header_color(long size, long xsize, long ysize);

// Write the area of bmp_xsize x bmp_ysize pixels at the top left of the screen to
// bmp_fname. On failure "cannot write hardcopy file!" is reported as
// report_hardcopy_failure does; any older file of that name is left as it was.
void screendump_bmp();
void screendump_bmp_color();
// The same area to fname, the 4-bit dump with color_bmp set and else the 1-bit one: the
// h key's BMP format. False, with errno telling why, when it cannot be written (an older
// file of that name stays whole).
bool write_bmp_dump(const char *fname);
// A screen dump that could not be written: "cannot write hardcopy file!" with the file's
// name and the reason, on standard output and, while the screen is open, on the message
// line.
void report_hardcopy_failure(const char *fname, int err);
