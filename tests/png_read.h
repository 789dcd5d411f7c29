// Reads a PNG file back for the tests: its size, palette and one colour index per pixel.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

struct PngImage {
    unsigned width = 0, height = 0;
    int colour_type = 0;
    std::vector<png_color> palette;
    std::vector<std::vector<unsigned char>> rows; // an index per pixel
};

namespace png_read_detail {
inline bool decode(png_structp png, png_infop info, FILE *file, PngImage *image) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->colour_type = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != 0)
        image->palette.assign(palette, palette + count);
    png_bytepp rows = png_get_rows(png, info);
    for (unsigned y = 0; y < image->height; y++)
        image->rows.emplace_back(rows[y], rows[y] + image->width);
    return true;
}
} // namespace png_read_detail

// False when the file is missing or no whole PNG.
inline bool read_png(const char *path, PngImage *image) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info != nullptr && png_read_detail::decode(png, info, file, image);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}
