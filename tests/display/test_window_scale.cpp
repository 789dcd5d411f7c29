// Where the window puts the picture: whole scales centred, and scaled down to fit (never cut
// off) in a window smaller than the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/window_scale.h"

namespace {

// Checks the arithmetic that takes a picture to the window in three steps: placing it in the
// output, finding the rectangle that differs between two frames, and enlarging just that rectangle
// into the output's pixels. The first two run from tables of cases, the last on a small hand-made
// picture. The frame tests share two global frames, so each test fills the frames it uses before
// calling anything.
struct FitCase {
    const char *name;
    int out_w, out_h;
    PictureRect want;
};

class PictureFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFit, Placement) {
    const FitCase &c = GetParam();
    const PictureRect r = picture_rect(c.out_w, c.out_h);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
    EXPECT_EQ(r.whole_scale, c.want.whole_scale);
    // Always inside the output.
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    // An output with a zero or negative size has the bound 0, so only an empty rectangle passes
    // there.
    EXPECT_LE(r.x + r.w, c.out_w > 0 ? c.out_w : 0);
    EXPECT_LE(r.y + r.h, c.out_h > 0 ? c.out_h : 0);
}

// Whole scales take the smaller quotient: 2560x1440 allows 4 across but 3 down, giving 1920x1440
// with (2560 - 1920) / 2 = 320 at the left. Below 640x480 the tighter side decides and fractions
// are cut: at 2000x400 the width is 400 * 640 / 480 = 533 and x is 1467 / 2 = 733. At 1x1 the
// height is cut to 0.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PictureFit,
    ::testing::Values(FitCase{"exact", 640, 480, {0, 0, 640, 480, true}},
                      FitCase{"larger_not_double", 1000, 700, {180, 110, 640, 480, true}},
                      FitCase{"double", 1280, 960, {0, 0, 1280, 960, true}},
                      FitCase{"triple_wide", 2560, 1440, {320, 0, 1920, 1440, true}},
                      FitCase{"half", 320, 240, {0, 0, 320, 240, false}},
                      FitCase{"narrow", 400, 480, {0, 90, 400, 300, false}},
                      FitCase{"low", 640, 300, {120, 0, 400, 300, false}},
                      FitCase{"wide_but_low", 2000, 400, {733, 0, 533, 400, false}},
                      FitCase{"one_pixel_short", 639, 480, {0, 0, 639, 479, false}},
                      FitCase{"tiny", 1, 1, {0, 0, 1, 0, false}},
                      FitCase{"empty", 0, 0, {0, 0, 0, 0, false}},
                      FitCase{"minimised", -1, 480, {0, 0, 0, 0, false}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

Frame before_frame, after_frame;

struct ChangeCase {
    const char *name;
    int pixels[3][2]; // up to three pixels changed, x then y; x < 0 ends the list
    FrameRect want;
};

class FrameChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FrameChanges, SmallestRectangleOfTheChanges) {
    const ChangeCase &c = GetParam();
    std::memset(before_frame, 2, sizeof before_frame);
    std::memcpy(after_frame, before_frame, sizeof after_frame);
    // The pairs are x, y while the frame is indexed row first, hence the swap. 14 differs from the
    // fill value 2, so each pixel set is a real change.
    for (const auto &p : c.pixels)
        if (p[0] >= 0) after_frame[p[1]][p[0]] = 14;
    const FrameRect r = frame_changes(before_frame, after_frame);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
}

// Both edges belong to the rectangle: in the last case x runs from 20 to 310, so the width is 310
// - 20 + 1 = 291. Equal frames give an all-zero rectangle.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameChanges,
    ::testing::Values(ChangeCase{"none", {{-1, 0}, {-1, 0}, {-1, 0}}, {0, 0, 0, 0}},
                      ChangeCase{"one", {{100, 200}, {-1, 0}, {-1, 0}}, {100, 200, 1, 1}},
                      ChangeCase{"corners", {{0, 0}, {639, 479}, {-1, 0}}, {0, 0, 640, 480}},
                      ChangeCase{"spread", {{300, 10}, {20, 50}, {310, 30}}, {20, 10, 291, 41}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScaleFrameRect, WritesOnlyTheRectangleAtTheScale) {
    std::memset(before_frame, 0, sizeof before_frame);
    before_frame[10][20] = 14;
    before_frame[10][21] = 2;
    // The two neighbours differ from each other and from the background, so swapped columns or a
    // wrong source pixel show up as a wrong colour.
    const uint32_t colour[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    constexpr int SCALE = 3, PAD = 4; // rows of the output are longer than the picture's
    constexpr int OUT_W = SCREEN_WIDTH * SCALE + PAD, OUT_H = SCREEN_HEIGHT * SCALE;
    // 0xDEAD is not among the colours, so it marks the output pixels that were never written.
    std::vector<uint32_t> out(static_cast<size_t>(OUT_W) * OUT_H, 0xDEAD);
    // The output pointer is the corner of the whole picture, not of the rectangle, and the last
    // argument is the row length in bytes, padding included: 1924 pixels of 4 bytes.
    scale_frame_rect(before_frame, {20, 10, 2, 1}, SCALE, colour,
                     reinterpret_cast<uint8_t *>(out.data()), OUT_W * 4);
    int written = 0;
    for (int y = 0; y < OUT_H; y++)
        for (int x = 0; x < OUT_W; x++) {
            const uint32_t v = out[static_cast<size_t>(y) * OUT_W + x];
            if (v == 0xDEAD) continue;
            written++;
            // Each output pixel shows the picture pixel it lies in.
            ASSERT_EQ(y / SCALE, 10);
            EXPECT_EQ(v, x / SCALE == 20 ? 0xAEu : 0xA2u) << x << "," << y;
        }
    // Two picture pixels at scale 3 make 18 output pixels, x 60 to 65 and y 30 to 32; the count
    // catches any left unwritten.
    EXPECT_EQ(written, 2 * SCALE * SCALE);
}

} // namespace
