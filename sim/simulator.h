// The instrument simulator: a model of the DDS, the PLLs, the device under test, the log
// detector and the serial ADC, fed by what the program clocks into the printer port.
#pragma once

#include <cstdint>

// Reads the sim_* keys (and the hardware description keys the model decodes with) from
// the setup file and resets the model.
void sim_init();
uint8_t sim_port_read(int address);
void sim_port_write(int address, uint8_t value);

// The detector and ADC of the model without noise: the ADC count (not truncated, before
// the 0-4095 limit) for a level of p_dbm at the detector at displayed frequency f_khz.
// The calibration-file generator uses it.
double sim_det_count(double p_dbm, double f_khz);
