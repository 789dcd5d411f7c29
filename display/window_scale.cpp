/*
 * Fits the picture into the window's output and turns frame contents into output pixels.
 * picture_rect settles size and position from the output's size. frame_changes reduces two frames
 * to one bounding rectangle in picture pixels, the form scale_frame_rect takes to write that part
 * enlarged. The functions share no state.
 */
#include "display/window_scale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "display/graphics.h"

// An output of 1300 x 1000 gives min(2, 2) = 2, so the picture is 1280 x 960 at (10, 20).
PictureRect picture_rect(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {0, 0, 0, 0, false};
    const int scale = std::min(out_w / SCREEN_WIDTH, out_h / SCREEN_HEIGHT);
    int w = SCREEN_WIDTH * scale, h = SCREEN_HEIGHT * scale;
    if (scale < 1) {
        // Whichever side is shorter in the picture's proportions sets the size.
        const long long across = static_cast<long long>(out_w) * SCREEN_HEIGHT;
        const long long down = static_cast<long long>(out_h) * SCREEN_WIDTH;
        // Cross-multiplying compares the proportions without rounding: for 320 x 480, across is
        // 153600 and down 307200, so w is 320 and h is 153600 / 640 = 240.
        if (across <= down) {
            w = out_w;
            h = static_cast<int>(across / SCREEN_WIDTH);
        } else {
            h = out_h;
            w = static_cast<int>(down / SCREEN_HEIGHT);
        }
    }
    return {(out_w - w) / 2, (out_h - h) / 2, w, h, scale >= 1};
}

namespace {

// The first and last column in which two rows differ; false when they are the same.
bool row_changes(const uint8_t *a, const uint8_t *b, int *first, int *last) {
    int lo = 0;
    while (lo < SCREEN_WIDTH && a[lo] == b[lo])
        lo++;
    if (lo == SCREEN_WIDTH) return false;
    int hi = SCREEN_WIDTH - 1;
    // Needs no bound of its own, since column lo differs and stops it at the latest.
    while (a[hi] == b[hi])
        hi--;
    *first = lo;
    *last = hi;
    return true;
}

} // namespace

FrameRect frame_changes(const Frame &before, const Frame &after) {
    int top = -1, bottom = -1, left = SCREEN_WIDTH, right = -1;
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        if (std::memcmp(before[y], after[y], SCREEN_WIDTH) == 0) continue;
        int first = 0, last = 0;
        // The result can be ignored: memcmp has found a difference, so first and last are set.
        row_changes(before[y], after[y], &first, &last);
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {0, 0, 0, 0};
    // Both ends are inclusive, hence the + 1.
    return {left, top, right - left + 1, bottom - top + 1};
}

void scale_frame_rect(const Frame &frame, FrameRect r, int scale, const uint32_t *colour,
                      uint8_t *origin, int pitch) {
    if (r.w <= 0 || r.h <= 0 || scale < 1) return;
    const size_t row_bytes = static_cast<size_t>(r.w) * scale * sizeof(uint32_t);
    for (int y = r.y; y < r.y + r.h; y++) {
        // Offsets count from the picture's origin, not the rectangle's, so a partial update lands
        // in its place.
        uint8_t *first_row = origin + static_cast<ptrdiff_t>(y) * scale * pitch +
                             static_cast<ptrdiff_t>(r.x) * scale * sizeof(uint32_t);
        uint32_t *out = reinterpret_cast<uint32_t *>(first_row);
        const uint8_t *src = frame[y] + r.x;
        for (int x = 0; x < r.w; x++) {
            const uint32_t v = colour[src[x] & (SCREEN_COLOURS - 1)];
            for (int k = 0; k < scale; k++)
                *out++ = v;
        }
        // The other rows of a scaled pixel repeat the first.
        for (int k = 1; k < scale; k++)
            std::memcpy(first_row + static_cast<ptrdiff_t>(k) * pitch, first_row, row_bytes);
    }
}
