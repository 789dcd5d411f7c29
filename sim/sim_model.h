// The analogue side of the simulated instrument: the generator's level, the device under
// test, the log detector and the detector noise. Frequencies in kHz, levels in dB(m).
#pragma once

#include <cstdint>

#include "sim/simulator.h"

// Level at the detector input, without noise, for generator frequency f_gen (f_gen < 0:
// no output) with the DDS driving the output directly (pll == false) or through the PLL.
// Also gives the device frequency F through f_device.
double sim_model_level(const SimSettings &s, double f_gen, bool pll, double *f_device);

// Transfer of the device under test at device frequency F > 0, dB.
double sim_dut_db(const SimSettings &s, double F);

// The detector and the ADC scale: the count (not truncated, not limited) for a level
// p_dbm at device frequency F. The single detector formula of the model.
double sim_detector_count(const SimSettings &s, double p_dbm, double F);

// Gaussian noise of unit sigma from a small generator that depends only on its seed.
void sim_noise_seed(uint64_t seed);
double sim_noise_gauss();
