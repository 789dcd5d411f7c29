#include "display/window_scale.h"

#include <algorithm>

#include "display/graphics.h"

PictureRect picture_rect(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {0, 0, 0, 0, false};
    const int scale = std::min(out_w / SCREEN_WIDTH, out_h / SCREEN_HEIGHT);
    int w = SCREEN_WIDTH * scale, h = SCREEN_HEIGHT * scale;
    if (scale < 1) {
        // Whichever side is shorter in the picture's proportions sets the size.
        const long long across = static_cast<long long>(out_w) * SCREEN_HEIGHT;
        const long long down = static_cast<long long>(out_h) * SCREEN_WIDTH;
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
