// The zero-line calibration: the sweep that measures a new generator correction table.
#pragma once

// Measures gen_corr_table with both corrections off, each entry the correction that brings
// the reading at its frequency to zero_line dBm, and switches the correction on. It runs
// to completion, the message line saying so meanwhile.
void gen_calibrate(double zero_line);
