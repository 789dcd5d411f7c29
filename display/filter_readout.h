// The filter analysis's readout (an addition): the figures of the latest complete pass in
// the box right of the message box, below the centre/span line, where no other element of
// the screen draws whether the help window is shown or not. It owns that box and the
// figures it shows; the filter analysis gives it them at every complete pass.
#pragma once

#include <limits>

#include "setup/settings.h"

constexpr double NOT_MEASURED_FIGURE = std::numeric_limits<double>::quiet_NaN();
// The depths of the deep width, the deepest first: the first is the one asked for.
constexpr double DEEP_WIDTHS_DB[] = {60.0, 40.0, 20.0};

// One analysis's figures: frequencies in kHz, levels in dB. A figure the pass did not
// allow to measure is NaN.
struct FilterFigures {
    int mode = FILTER_OFF;               // the mode it was analysed in (FILTER_PEAK, FILTER_NOTCH)
    bool found = false;                  // the pass held a reading
    double center = NOT_MEASURED_FIGURE; // geometric mean of the -3 dB edges
    double bw_3db = NOT_MEASURED_FIGURE;
    double bw_6db = NOT_MEASURED_FIGURE;
    // The deepest of the deep widths both of whose edges lie in the pass (60, 40 or 20 dB),
    // 0 when none does; bw_deep is its width.
    int deep_db = 0;
    double bw_deep = NOT_MEASURED_FIGURE;
    double shape_factor = NOT_MEASURED_FIGURE;   // the wider of bw_deep and bw_6db over the other
    double q = NOT_MEASURED_FIGURE;              // center over bw_3db
    double insertion_loss = NOT_MEASURED_FIGURE; // the reference level below 0 dB(m)
    double ripple = NOT_MEASURED_FIGURE;
};

constexpr int FILTER_LINES = 8;
constexpr int FILTER_LINE_BUF = 32;

// The readout's lines for figures, as drawn.
void format_filter_readout(char (*lines)[FILTER_LINE_BUF], const FilterFigures &figures);
// Takes the figures of a complete pass and draws them.
void filter_readout_take(const FilterFigures &figures);
// Draws the readout of the mode in force (the kept figures when they are of that mode, the
// labels alone before), or clears the box when the analysis is off, in ADC mode or with
// classic=1. Without force only when what it shows changed.
void draw_filter_readout(bool force);
