// One calibrated level reading at the frequency the generator has just been set to.
#pragma once

constexpr int NO_LEVEL = -9999;

int read_level(double f);
