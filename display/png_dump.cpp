#include "display/png_dump.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>

#include "display/graphics.h"
#include "setup/file_writer.h"
#include "setup/settings.h"

namespace {

constexpr int BITS_PER_PIXEL = 4; // 16 colours

// What the library's callbacks report back: the writer, and whether a write failed.
struct PngTarget {
    FileWriter *file;
    bool failed;
};

uint8_t png_row[SCREEN_WIDTH / 2];

void write_to_file(png_structp png, png_bytep data, size_t length) {
    auto *target = static_cast<PngTarget *>(png_get_io_ptr(png));
    // A failed write is remembered here and fails the commit; the library goes on.
    if (!fw_write(target->file, data, length)) target->failed = true;
}

void flush_nothing(png_structp) {}

// The library reports its errors by a jump back to png_encode's setjmp; its warnings are
// of no use to a user.
void on_error(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}

void on_warning(png_structp, png_const_charp) {}

void pack_row(int y, long xsize) {
    for (long x = 0; x < (xsize + 1) / 2; x++)
        png_row[x] = 0;
    for (long x = 0; x < xsize; x++) {
        const auto col = static_cast<uint8_t>(screen_pixels[y][x] & 0x0F);
        png_row[x / 2] |= x % 2 == 0 ? static_cast<uint8_t>(col << 4) : col;
    }
}

// The encoding, alone in its function: nothing here needs a destructor, so the library's
// jump back out of it skips none.
bool png_encode(png_structp png, png_infop info, PngTarget *target, long xsize, long ysize) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, target, write_to_file, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(xsize), static_cast<png_uint_32>(ysize),
                 BITS_PER_PIXEL, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[SCREEN_COLOURS];
    for (int i = 0; i < SCREEN_COLOURS; i++)
        palette[i] = {screen_palette[i].red, screen_palette[i].green, screen_palette[i].blue};
    png_set_PLTE(png, info, palette, SCREEN_COLOURS);
    // Indexed rows gain nothing from filters; without them the dump is fast.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (long y = 0; y < ysize; y++) {
        pack_row(static_cast<int>(y), xsize);
        png_write_row(png, png_row);
    }
    png_write_end(png, info);
    return !target->failed;
}

long clamp_size(long v, long hi) {
    return v < 1 ? 1 : (v > hi ? hi : v);
}

} // namespace

bool write_png_dump(const char *fname, long xsize, long ysize) {
    xsize = clamp_size(xsize, SCREEN_WIDTH);
    ysize = clamp_size(ysize, SCREEN_HEIGHT);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) {
        errno = ENOMEM;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        errno = ENOMEM;
        return false;
    }
    FileWriter file;
    bool ok = fw_open(&file, fname);
    int err = ok ? 0 : errno;
    if (ok) {
        PngTarget target{&file, false};
        ok = png_encode(png, info, &target, xsize, ysize);
        if (ok) {
            ok = fw_commit(&file);
        } else {
            fw_abandon(&file);
        }
        // An encoding the library gave up on without a failed write has no system reason.
        if (!ok) err = file.error != 0 ? file.error : EIO;
    }
    png_destroy_write_struct(&png, &info);
    errno = err;
    return ok;
}

bool screendump_png(const char *fname) {
    return write_png_dump(fname, settings.bmp_xsize, settings.bmp_ysize);
}
