/*
 * Turns the top left area of the screen into an uncompressed BMP file, either 1-bit for print or
 * 4-bit in the screen's own colours. The dump functions all end in write_dump, which works out the
 * sizes, has the matching fill function set bmp_header, then writes the serialized header and one
 * packed row after another. The header, the row buffer and the two size variables are shared by
 * all dumps, so one dump must end before the next starts.
 */
#include "display/bmp_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/graphics.h"
#include "display/text_output.h"
#include "setup/file_writer.h"
#include "setup/messages.h"
#include "setup/settings.h"

char bmp_fname[PATH_BUF] = "";

tagBITMAPFILEINFO bmp_header;

namespace {

constexpr uint16_t BMP_TYPE = 0x4D42; // "BM"
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr int MONO_COLOURS = 2;
constexpr uint8_t FULL = 255;

// The graticule's top and bottom edges stay solid in the logarithmic sweep's print.
constexpr int GRATICULE_TOP = 50;
constexpr int GRATICULE_BOTTOM = 370;

constexpr const char *WRITE_FAILED = "cannot write hardcopy file!";

// One row of pixels, big enough for the whole screen width in either depth.
uint8_t bmp_scanline[SCREEN_WIDTH / 2];
long bmp_scanlen;
long bmp_filesize;

// The zeros have a meaning in the BMP format: no compression, an image size that may be left out
// for such data, and a full palette for the bit depth. The positive height says that rows are
// stored bottom up, which the loop in write_dump follows.
void fill_common(long size, long xsize, long ysize, uint16_t bits, uint32_t offbits) {
    tagBITMAPFILEHEADER &fh = bmp_header.bmiFileHeader;
    fh.bfType = BMP_TYPE;
    fh.bfSize = static_cast<uint32_t>(size);
    fh.bfReserved1 = 0;
    fh.bfReserved2 = 0;
    fh.bfOffBits = offbits;
    tagBITMAPINFOHEADER &ih = bmp_header.bmiHeader;
    ih.biSize = INFO_HEADER_SIZE;
    ih.biWidth = static_cast<uint32_t>(xsize);
    ih.biHeight = static_cast<uint32_t>(ysize);
    ih.biPlanes = 1;
    ih.biBitCount = bits;
    ih.biCompression = 0;
    ih.biSizeImage = 0;
    ih.biXPelsPerMeter = 0;
    ih.biYPelsPerMeter = 0;
    ih.biClrUsed = 0;
    ih.biClrImportant = 0;
}

// Low byte first whatever the machine's own order, so BMP_TYPE goes out as 0x42, 0x4D. The
// returned pointer is where the next field belongs.
uint8_t *put16(uint8_t *p, uint16_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
    return p;
}

uint8_t *put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        *p++ = static_cast<uint8_t>(v >> (8 * i));
    return p;
}

// Lays bmp_header out as the file holds it, with `colours` palette entries; returns the
// number of bytes.
long serialize_header(uint8_t *out, int colours) {
    const tagBITMAPFILEHEADER &fh = bmp_header.bmiFileHeader;
    const tagBITMAPINFOHEADER &ih = bmp_header.bmiHeader;
    uint8_t *p = out;
    p = put16(p, fh.bfType);
    p = put32(p, fh.bfSize);
    p = put16(p, fh.bfReserved1);
    p = put16(p, fh.bfReserved2);
    p = put32(p, fh.bfOffBits);
    p = put32(p, ih.biSize);
    p = put32(p, ih.biWidth);
    p = put32(p, ih.biHeight);
    p = put16(p, ih.biPlanes);
    p = put16(p, ih.biBitCount);
    p = put32(p, ih.biCompression);
    p = put32(p, ih.biSizeImage);
    p = put32(p, ih.biXPelsPerMeter);
    p = put32(p, ih.biYPelsPerMeter);
    p = put32(p, ih.biClrUsed);
    p = put32(p, ih.biClrImportant);
    for (int i = 0; i < colours; i++) {
        const tagRGBQUAD &q = bmp_header.bmiColors[i];
        *p++ = q.rgbBlue;
        *p++ = q.rgbGreen;
        *p++ = q.rgbRed;
        *p++ = q.rgbReserved;
    }
    // The headers take 14 + 40 = 54 bytes, so this is 54 + 2 * 4 = 62 or 54 + 16 * 4 = 118 and
    // must agree with bfOffBits.
    return p - out;
}

long clamp_size(long v, long hi) {
    return v < 1 ? 1 : (v > hi ? hi : v);
}

// A set bit selects palette entry 1, white: the black screen becomes paper and drawn colours
// become ink. getpixel counts from the viewport's corner, so the viewport must start at 0, 0 for
// the dump to show the screen's top left.
void pack_mono_row(int y, long xsize) {
    long byte = 0;
    uint8_t mask = 0x80;
    int prev_col = BLACK;
    for (int x = 0; x < xsize; x++) {
        int col = getpixel(x, y);
        bool white = col == BLACK;
        // Green is thinned to a checkerboard. In a logarithmic sweep a green pixel also needs a
        // green left neighbour to be dropped, so a vertical line one pixel wide stays solid: at x
        // = 201, y = 100 the sum is odd, but after a black pixel it keeps its ink. Along a
        // horizontal green line in that row the same pixel turns white.
        if (col == GREEN && ((x + y) & 1) &&
            (!settings.logsweep ||
             (prev_col == GREEN && y != GRATICULE_TOP && y != GRATICULE_BOTTOM)))
            white = true;
        if (white) bmp_scanline[byte] |= mask;
        mask >>= 1;
        if (mask == 0) {
            byte++;
            mask = 0x80;
        }
        prev_col = col;
    }
}

void pack_color_row(int y, long xsize) {
    for (int x = 0; x < xsize; x++) {
        uint8_t col = static_cast<uint8_t>(getpixel(x, y) & 0x0F);
        // The left pixel of a pair takes the high four bits: colours 9 and 15 give 0x9F.
        bmp_scanline[x / 2] |= (x % 2 == 0) ? static_cast<uint8_t>(col << 4) : col;
    }
}

// Writes the whole file through the file writer, so that a failure part way never leaves
// a damaged file, nor destroys an older one, under the name asked for. False, with errno
// telling why, when it cannot be written.
bool write_dump(const char *fname, bool color) {
    long xsize = clamp_size(settings.bmp_xsize, SCREEN_WIDTH);
    long ysize = clamp_size(settings.bmp_ysize, SCREEN_HEIGHT);
    long offbits;
    if (color) {
        // Rows are padded to a multiple of 4 bytes, as the format demands. Ten pixels need 5 bytes
        // here and take 8; in the 1-bit branch they need 2 and take 4.
        bmp_scanlen = ((xsize + 1) / 2 + 3) / 4 * 4;
        offbits = BMP_COLOR_OFFBITS;
        bmp_filesize = bmp_scanlen * ysize + offbits;
        fill_bmp_header_color(bmp_filesize, xsize, ysize);
    } else {
        bmp_scanlen = ((xsize + 7) / 8 + 3) / 4 * 4;
        offbits = BMP_MONO_OFFBITS;
        bmp_filesize = bmp_scanlen * ysize + offbits;
        fill_bmp_header(bmp_filesize, xsize, ysize);
    }

    FileWriter f;
    if (!fw_open(&f, fname)) return false;

    uint8_t header[BMP_COLOR_OFFBITS];
    long n = serialize_header(header, color ? BMP_PALETTE_SIZE : MONO_COLOURS);
    bool ok = fw_write(&f, header, static_cast<size_t>(n));
    for (int y = static_cast<int>(ysize) - 1; ok && y >= 0; y--) {
        // Both packers only OR bits in, so pixels of the previous row would show through without
        // this; it also zeroes the padding.
        memset(bmp_scanline, 0, bmp_scanlen);
        if (color)
            pack_color_row(y, xsize);
        else
            pack_mono_row(y, xsize);
        ok = fw_write(&f, bmp_scanline, static_cast<size_t>(bmp_scanlen));
    }
    if (!ok) fw_abandon(&f);
    if (ok && fw_commit(&f)) return true;
    // Set last, because the calls above may change errno themselves. A failed commit arrives here
    // too, without fw_abandon.
    errno = f.error;
    return false;
}

void dump_reporting(bool color) {
    if (!write_dump(bmp_fname, color)) report_hardcopy_failure(bmp_fname, errno);
}

} // namespace

void fill_bmp_header(long size, long xsize, long ysize) {
    fill_common(size, xsize, ysize, 1, BMP_MONO_OFFBITS);
    bmp_header.bmiColors[0] = {0, 0, 0, 0};
    bmp_header.bmiColors[1] = {FULL, FULL, FULL, 0};
}

void fill_bmp_header_color(long size, long xsize, long ysize) {
    fill_common(size, xsize, ysize, 4, BMP_COLOR_OFFBITS);
    // fill_common has just zeroed these two, so they must be set after it.
    bmp_header.bmiHeader.biClrUsed = BMP_PALETTE_SIZE;
    bmp_header.bmiHeader.biClrImportant = BMP_PALETTE_SIZE;
    // Packed pixels hold the screen's colour numbers unchanged, so the entries must keep the order
    // of screen_palette.
    for (int i = 0; i < BMP_PALETTE_SIZE; i++) {
        const PaletteEntry &e = screen_palette[i];
        bmp_header.bmiColors[i] = {e.blue, e.green, e.red, 0};
    }
}

bool write_bmp_dump(const char *fname) {
    return write_dump(fname, settings.color_bmp != 0);
}

void report_hardcopy_failure(const char *fname, int err) {
    char line[WRITE_FAILURE_BUF];
    write_failure_line(line, sizeof line, WRITE_FAILED, fname, err);
    printf("%s\n", line);
    fflush(stdout);
    // A window user never sees standard output.
    if (gr_is_open()) report_write_failure(WRITE_FAILED, fname, err);
}

void screendump_bmp() {
    dump_reporting(false);
}

void screendump_bmp_color() {
    dump_reporting(true);
}
