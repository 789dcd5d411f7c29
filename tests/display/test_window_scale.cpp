// Where the window puts the picture: whole scales centred, and scaled down to fit (never cut
// off) in a window smaller than the picture.
#include <gtest/gtest.h>

#include <string>

#include "display/window_scale.h"

namespace {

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
    EXPECT_LE(r.x + r.w, c.out_w > 0 ? c.out_w : 0);
    EXPECT_LE(r.y + r.h, c.out_h > 0 ? c.out_h : 0);
}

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
