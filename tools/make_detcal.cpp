// Writes a detector calibration file for the simulated instrument, from the simulator's
// detector model with its default settings: make_detcal [FILE] (default trolmdet.cal).
#include <cstdio>

#include "setup/file_writer.h"
#include "sim/simulator.h"
#include "tools/tool_file.h"

namespace {

constexpr const char *DEFAULT_NAME = "trolmdet.cal";

constexpr int MAX_LEVEL_DBM = 10;
constexpr int MIN_LEVEL_DBM = -80;
constexpr int LEVEL_STEP_DB = -1;
constexpr int MIN_FREQ_MHZ = 1;
constexpr int MAX_FREQ_MHZ = 101;
constexpr int FREQ_STEP_MHZ = 10;
constexpr double KHZ_PER_MHZ = 1000.0;

// The ADC truncates V / sim_adc_mv; with the detector noise dithering the readings, their
// mean lies half a count below the exact count. Tabulating that mean makes the
// instrument read true levels.
constexpr double TRUNCATION_BIAS = 0.5;

bool write_calibration(FileWriter *out) {
    const SimSettings &s = sim_settings;
    bool ok = fw_printf(out,
                        "* Detector calibration of the simulated instrument, made by make_detcal.\n"
                        "* Log detector %g mV/dB, intercept %g dBm at 0 MHz, tilt %g dB/MHz,\n"
                        "* input range %g to %g dBm; ADC %g mV per count.\n"
                        "* Each value, in ADC counts, lies %g count below the exact count: the\n"
                        "* mean reading of the truncating ADC. Below the floor the rows repeat\n"
                        "* the floor count, as the detector reads there.\n",
                        s.det_slope, s.det_icept, s.det_tilt, s.det_floor, s.det_top, s.adc_mv,
                        TRUNCATION_BIAS);
    ok = ok && fw_printf(out, "level_incr %d\nmax_level %d\nmin_level %d\n", LEVEL_STEP_DB,
                         MAX_LEVEL_DBM, MIN_LEVEL_DBM);
    ok = ok && fw_printf(out, "freq_incr %d\nmin_freq %d\nmax_freq %d\n", FREQ_STEP_MHZ,
                         MIN_FREQ_MHZ, MAX_FREQ_MHZ);
    ok = ok && fw_printf(out, "* one row per level from %d dBm down, columns from %d MHz up\n",
                         MAX_LEVEL_DBM, MIN_FREQ_MHZ);
    for (int level = MAX_LEVEL_DBM; ok && level >= MIN_LEVEL_DBM; level += LEVEL_STEP_DB) {
        for (int mhz = MIN_FREQ_MHZ; ok && mhz <= MAX_FREQ_MHZ; mhz += FREQ_STEP_MHZ) {
            // The model limits the level to the detector's range, so floor rows repeat.
            const double count = sim_det_count(level, mhz * KHZ_PER_MHZ) - TRUNCATION_BIAS;
            ok = fw_printf(out, mhz == MIN_FREQ_MHZ ? "%.1f" : " %.1f", count);
        }
        ok = ok && fw_write(out, "\n", 1);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : DEFAULT_NAME;
    sim_set_defaults();
    sim_reset();

    return write_tool_file(name, write_calibration, "make_detcal: cannot write \"%s\"!");
}
