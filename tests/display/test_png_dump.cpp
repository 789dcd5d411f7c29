/*
 * Writes a known screen to disk with write_png_dump, reads it back with read_png and compares
 * size, palette and pixels with the arrays in memory. The fixture fills screen_pixels before each
 * test and supplies a temporary directory. Failure is provoked through paths that cannot be
 * written.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "display/graphics.h"
#include "display/png_dump.h"
#include "tests/png_read.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

class PngDump : public ::testing::Test {
  protected:
    // Must stay above dir, whose initialiser reads tmp.path(): members are initialised in
    // declaration order.
    TempDir tmp{"png_dump"};
    const std::filesystem::path dir = tmp.path();
    void SetUp() override {
        // Every colour, in a pattern that differs between neighbouring pixels and rows.
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                screen_pixels[y][x] = static_cast<uint8_t>((x * 3 + y * 5 + x / 7) % 16);
    }
};

TEST_F(PngDump, IndexedPixelsAndPaletteOfTheScreen) {
    // The last case asks for 0 by 9999 and expects 1 by 480. A width of 101 takes 50.5 bytes at 4
    // bits a pixel, so its rows end in half a byte.
    struct {
        long xsize, ysize;
        unsigned width, height;
    } cases[] = {{640, 480, 640, 480}, {101, 33, 101, 33}, {0, 9999, 1, 480}};
    for (const auto &c : cases) {
        const std::string name = (dir / "shot.png").string();
        ASSERT_TRUE(write_png_dump(name.c_str(), c.xsize, c.ysize));
        PngImage image;
        ASSERT_TRUE(read_png(name.c_str(), &image)) << c.xsize;
        EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_PALETTE);
        // The header as stored: 4 bits a pixel, indexed colour.
        const std::string bytes = read_file(name);
        // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 bytes put the bit depth
        // at 24 and the colour type at 25.
        ASSERT_GT(bytes.size(), 25u);
        EXPECT_EQ(bytes[24], 4);
        EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.palette.size(), 16u);
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(image.palette[i].red, screen_palette[i].red);
            EXPECT_EQ(image.palette[i].green, screen_palette[i].green);
            EXPECT_EQ(image.palette[i].blue, screen_palette[i].blue);
        }
        // Counted, so a bad image gives one failure and not up to 307200.
        int wrong = 0;
        for (unsigned y = 0; y < image.height; y++)
            for (unsigned x = 0; x < image.width; x++)
                wrong += image.rows[y][x] != screen_pixels[y][x];
        EXPECT_EQ(wrong, 0) << c.xsize;
    }
}

TEST_F(PngDump, FailedWriteLeavesTheOldFile) {
    EXPECT_FALSE(write_png_dump((dir / "missing" / "shot.png").c_str(), 640, 480));
    // A directory of that name cannot be replaced by a file.
    std::filesystem::create_directory(dir / "taken.png");
    EXPECT_FALSE(write_png_dump((dir / "taken.png").c_str(), 640, 480));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png"));
}

} // namespace
