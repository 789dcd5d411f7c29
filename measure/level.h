// One calibrated level reading at the frequency the generator has just been set to.
#pragma once

#include <cmath>

#include "hw/port.h"

constexpr int NO_LEVEL = -9999;

// A level value is a 16-bit number: hundredths of a dB, or millivolts in ADC mode.
constexpr double HUNDREDTHS = 100.0; // level values per dB
constexpr int LEVEL_MIN = -32768;
constexpr int LEVEL_MAX = 32767;

// A reading whose conversions are under way: its level is known once their batch is back.
struct LevelReading {
    double f;
    PortTicket first; // the first conversion's first status read
    int conversions;
};
// Starts the conversions of a reading at f (the accesses go out with the batch).
void start_level(double f, LevelReading *r);
// The level of a reading whose batch is back.
int level_of(const LevelReading &r);
// One reading, waited for.
int read_level(double f);

// The corrections a level reading applies with the settings in force. The reading and
// everything that names the corrections (the status line) take them from here.
struct Corrections {
    bool detector;   // the count goes through the detector table (not in ADC mode)
    bool attenuator; // ext_atten, which the detector table adds
    bool gen_corr;   // the generator correction table
    bool sinx;       // the DDS's sin x/x roll-off, where the table is not in use
    bool emphasis;   // emphasis_dB per octave, in logarithmic sweeps only
};
Corrections corrections_in_force();

// Truncates toward zero into the range of a level value, so that absurd settings or table
// contents saturate instead of wrapping; NaN gives NO_LEVEL.
inline int trunc_level(long double v) {
    if (std::isnan(v)) return NO_LEVEL;
    if (v <= LEVEL_MIN) return LEVEL_MIN;
    if (v >= LEVEL_MAX) return LEVEL_MAX;
    return static_cast<int>(v);
}
