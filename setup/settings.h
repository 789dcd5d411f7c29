// The persistent settings of the program and the run-time state derived from them, as one
// object. Their keys, computed defaults and rules are the rows of setup/settings_catalogue.h,
// whose translation unit owns the one instance: read_settings() fills it once at start-up,
// and afterwards the commands (and the zero-line calibration) change it through the
// catalogue's functions. Everyone else reads it through the const view `settings`.
#pragma once

#include "setup/text_limits.h"

// Limits that are also defaults.
constexpr double MIN_EXT_MULT = 1.0; // the external multiplier never divides
constexpr long MAX_BMP_XSIZE = 640;  // a dump holds at most the screen
constexpr long MAX_BMP_YSIZE = 480;
// The hold trace's modes, as the hold setting names them.
constexpr int HOLD_OFF = 0;
constexpr int HOLD_MAX = 1;
constexpr int HOLD_MIN = 2;
constexpr int HOLD_BUF = 8;
// The average over passes: 1 is off.
constexpr int MAX_AVERAGE = 256;
// The trace memories normalize can name: 1 to this.
constexpr int NORMALIZE_MEMORIES = 8;
// The filter analysis's modes, as the filter_analysis setting numbers them: a bandpass
// read from its highest reading, or a notch from its lowest.
constexpr int FILTER_OFF = 0;
constexpr int FILTER_PEAK = 1;
constexpr int FILTER_NOTCH = 2;

// The longest address the remote control listens on, as text.
constexpr int SCPI_BIND_BUF = 64;

struct Settings {
    // Sweep settings (kHz)
    double center = 10000.0;
    double span = 2000.0;
    double decades = 0.0;
    double ext_mult = MIN_EXT_MULT;
    double fofs = 0.0;
    double fbreak_lo = 0.0;
    double fbreak_hi = 0.0; // computed: follows fref

    // Level and measurement settings
    double refline = -10.0;
    double dBperdiv = 10.0;
    double ext_atten = 0.0;
    double f_if = 0.0;
    double emphasis_dB = 0.0;
    double emphasis_f0 = 1.0;
    int do_emphasis = 0;
    int do_sinx = 1;
    int do_gencorr = 0;
    int gencorr_disable = 0;
    double gencorr_min_f = 50.0;
    double gencorr_max_f = 25000.0;
    double AD_gain_trim = 1.0;
    double AD_offset_trim = 0.0;
    int ADC_mode = 0;
    int wait_states = 0;
    int frac_adc = 1;

    // Display and output settings
    char title[TITLE_BUF] = "";
    char ref_label[REF_LABEL_BUF] = "dBm";
    double Cpar = 0.0;
    int BW_min = 0;
    int wide_dots = 0;
    int trace_labels = 0;
    long bmp_xsize = MAX_BMP_XSIZE;
    long bmp_ysize = MAX_BMP_YSIZE;
    int color_bmp = 0;

    // The remote control (an addition): the TCP port of its server (0: none) and the
    // address it listens on; any other than the loopback's is the setup's explicit choice.
    int scpi_port = 0;
    char scpi_bind[SCPI_BIND_BUF] = "127.0.0.1";
    // File settings
    char det_cal_fname[PATH_BUF] = "trolmdet.cal";
    char gen_cal_fname[PATH_BUF] = "trolmgen.zer";
    char savetrace_fname[PATH_BUF] = "traces.sav";
    int do_save_traces = 1;
    char limit_fname[PATH_BUF] = ""; // the limit mask (an addition); empty: none

    // The hold trace (an addition): "off", "max" or "min"
    char hold[HOLD_BUF] = "off";
    // The average over passes (an addition): the passes each point is averaged over
    int average = 1;
    // The trace memory the live trace is shown relative to, in dB (an addition): 0 off,
    // 1 to NORMALIZE_MEMORIES.
    int normalize = 0;
    // The filter analysis (an addition): FILTER_OFF, FILTER_PEAK or FILTER_NOTCH.
    int filter_analysis = FILTER_OFF;
    // Home, End and the peak tracking search only between markers 1 and 2 (an addition)
    int band_search = 0;

    // Run-time state set by read_settings without a key of its own
    double freq_step = 0.0; // computed: follows span and ext_mult
    int logsweep = 0;
    int linear = 0;
    int use_if = 0;
    double mVperdiv = 500.0;
    double mVoffset = 0.0;

    // Run-time state changed only by commands (and the generator correction)
    int skip_points = 0;
    int do_BW = 0;
    int hold_mode = HOLD_OFF; // follows hold

    // The additions to the screen and keys are off: the program looks and answers as it
    // always did.
    int classic = 0;
};

// The one instance; only the catalogue (and the fixtures of the tests) may write it.
class SettingsStore {
    static Settings value;
    friend struct SettingsCatalogue;
    friend Settings &settings_for_tests();

  public:
    static constexpr const Settings &view = value;
};

// Read as cheaply as a program-wide variable: the reference is bound at compile time.
inline constexpr const Settings &settings = SettingsStore::view;

// Every setting to its default, then every key of the setup file read with its rule. Touches
// no hardware. Returns 0, or the exit status of a fatal start-up error (a console message
// was printed).
int read_settings();
