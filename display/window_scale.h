// Where the window shows the 640 x 480 picture in its drawable area.
#pragma once

#include <cstdint>

#include "display/graphics.h"

struct PictureRect {
    int x, y, w, h;
    bool whole_scale; // the picture's pixels are whole squares of the output's
};

// The picture at the largest whole scale that fits an output of out_w x out_h pixels,
// centred. An output smaller than the picture gets it scaled down to fit with its shape
// kept: never cut off. An empty output gets an empty rectangle.
PictureRect picture_rect(int out_w, int out_h);

// A rectangle of the 640 x 480 picture, in its own pixels; empty when w or h is 0.
struct FrameRect {
    int x, y, w, h;
};

using Frame = uint8_t[SCREEN_HEIGHT][SCREEN_WIDTH];

// The smallest rectangle that holds every pixel in which the two frames differ.
FrameRect frame_changes(const Frame &before, const Frame &after);

// Writes rectangle r of the frame, scaled by a whole factor, into 32-bit pixels whose row
// stride is pitch bytes; picture pixel (0, 0) goes to origin. colour gives each colour
// number's pixel value.
void scale_frame_rect(const Frame &frame, FrameRect r, int scale, const uint32_t *colour,
                      uint8_t *origin, int pitch);
