// Where the window shows the 640 x 480 picture in its drawable area.
#pragma once

struct PictureRect {
    int x, y, w, h;
    bool whole_scale; // the picture's pixels are whole squares of the output's
};

// The picture at the largest whole scale that fits an output of out_w x out_h pixels,
// centred. An output smaller than the picture gets it scaled down to fit with its shape
// kept: never cut off. An empty output gets an empty rectangle.
PictureRect picture_rect(int out_w, int out_h);
