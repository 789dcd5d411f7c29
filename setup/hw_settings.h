// How the instrument is reached and how its chips hang on the printer port and are driven,
// and the register widths derived from these settings, as one object. Loaded by
// read_settings(); the settings catalogue's translation unit owns the one instance and
// changes it by its rows (the port search and the printer-port command through its
// functions), derive_pll_registers() writes the derived widths. Everyone else reads it
// through the const view `hw_settings`.
#pragma once

#include "setup/text_limits.h"

// The port backend (sim, ppdev, direct, none, ftdi) and the port log file ("" = no log).
constexpr int PORT_DRIVER_BUF = 32;
// The USB bridge's chip, as libftdi describes a device ("s:SERIAL"), or "model".
constexpr int FTDI_DEVICE_BUF = 128;

struct HwSettings {
    char port_driver[PORT_DRIVER_BUF] = "";
    char port_log_fname[PATH_BUF] = "";
    int port_log_max_mb = 100; // the log stops at this size, so it never fills a disk

    // The USB bridge: its chip ("" = the first FT232H), its byte clock and, for the chip
    // model, the round trip of one transfer.
    char ftdi_device[FTDI_DEVICE_BUF] = "";
    int ftdi_clock_hz = 1000000;
    int ftdi_latency_us = 1000;

    // Printer port and ADC
    int lpt_base = 0; // 0 until the port search gives the default
    // A port address outside the standard printer-port ranges that the direct backend may
    // use as lpt_base (0 = none). No command writes it: only its owner, editing the setup
    // file, opens a non-standard address to the port instructions.
    int direct_allow = 0;
    int lpt_control = 0;
    int AD_idle_cycles = 75;

    // DDS
    double fref = 50000.0;
    int DDS_load_bits = 24;
    int DDS_MSB_first = 0;

    // Main PLL
    int do_PLL = 0;
    int PLL_U_type = 0;
    long PLL_R = 107;
    double PLL_xtal = 10700.0;
    int PLL_invert_EN = 0;
    int PLL_settle = 500;

    // Auxiliary PLL
    int do_aux_PLL = 0;
    int aux_PLL_U_type = 0;
    long aux_PLL_R = 128;
    long aux_PLL_N = 7500;
    int aux_PLL_invert_EN = 0;
    int aux_PLL_track = 0;
    int track_offset_N = 0;
    int track_offset_alternate = 0;

    // Derived at the end of loading
    int PLL_C_BITS = 0, PLL_R_BITS = 0, PLL_N_BITS = 0;
    int AUX_PLL_C_BITS = 0, AUX_PLL_R_BITS = 0, AUX_PLL_N_BITS = 0;
    long PLL_C = 0, aux_PLL_C = 0, MIN_PLL_N = 0;
};

// The register widths and fixed words from the PLL types, and the PLL limits; at the end
// of loading.
void derive_pll_registers();

// The one instance; only the catalogue, derive_pll_registers and the fixtures of the tests
// may write it.
class HwSettingsStore {
    static HwSettings value;
    friend struct SettingsCatalogue;
    friend void derive_pll_registers();
    friend HwSettings &hw_settings_for_tests();

  public:
    static constexpr const HwSettings &view = value;
};

// Read as cheaply as a program-wide variable: the reference is bound at compile time.
inline constexpr const HwSettings &hw_settings = HwSettingsStore::view;
