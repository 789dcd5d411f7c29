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
// The detector's input range (sim_det_floor to sim_det_top) applies, as in a conversion.
// The calibration-file generator uses it.
double sim_det_count(double p_dbm, double f_khz);

// The devices under test.
enum class SimDut { through, bandpass, notch, lowpass, highpass };
// The sim_dut name of a device under test.
const char *sim_dut_name(SimDut dut);

// The model's settings, filled by sim_init from the setup file. Whoever changes them
// directly (tests, benchmarks) calls sim_reset afterwards.
struct SimSettings {
    int lpt_base;  // sim_lpt_base
    int access_ns; // sim_access_ns
    double gen_dbm;
    double ripple_db, ripple_khz;
    SimDut dut;
    double f0, q, loss_db, order;
    double atten_db;
    double det_slope, det_icept, det_tilt;
    double det_floor, det_top;
    double adc_mv;
    double noise_db;
    int seed;
    // The hardware the setup file describes.
    double fref;
    int DDS_load_bits;
    int DDS_MSB_first;
    int do_PLL;
    int PLL_U_type, aux_PLL_U_type;
    int PLL_invert_EN, aux_PLL_invert_EN;
    double ext_mult, fofs;
};
extern SimSettings sim_settings;

// The defaults of every setting, without reading the setup file.
void sim_set_defaults();
// Puts the model at power-on (registers 0, nothing loaded, noise generator seeded) and
// precomputes from sim_settings.
void sim_reset();

// What the model has decoded, for tests and for a person debugging hardware.
// A PLL register: its last word, or -1 when none was loaded yet. reg is 'C', 'R' or 'N'.
long sim_pll_register(int aux, char reg);
// The DDS frequency in force (kHz), from the word transferred last.
double sim_dds_freq();
// The generator frequency (kHz), or a negative value while the PLL gives no output.
double sim_gen_freq();
// The level at the detector input (dBm) at the current frequency, without noise.
double sim_level_dbm();
