// What the sweep benchmarks share: a detector table like the sample calibration, a
// keyboard that never lets a pass end early, and the port.
#pragma once

#include <cstdio>
#include <unistd.h>

#include "display/keyboard.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "setup/hw_settings.h"
#include "sim/simulator.h"
#include "tests/settings_for_tests.h"

namespace bench {

// +10 to -80 dBm in 1 dB rows, 1 to 101 MHz.
inline void fill_detector_table() {
    max_level = 10;
    min_level = -80;
    level_incr = -1;
    min_freq = 1;
    max_freq = 101;
    freq_incr = 10;
    f_entries = 11;
    lev_entries = 91;
    for (int r = 0; r < lev_entries; r++)
        for (int c = 0; c < f_entries; c++)
            det_cal[r][c] = (3000 - 25 * r - c) * 10;
}

// A key script whose only key waits for more passes than any benchmark runs.
inline bool open_endless_keyboard() {
    char path[] = "/tmp/bench_keysXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    FILE *f = fdopen(fd, "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("<passes:1000000000>x", f) >= 0;
    const bool closed = std::fclose(f) == 0;
    const bool opened = ok && closed && kb_open_script(path) == 0;
    unlink(path);
    return opened;
}

// The port of a benchmark: the absent port for access_ns < 0 (reads 0xFF, writes vanish:
// a pass at its cheapest, the program's own work alone), else the simulated instrument
// paced at access_ns an access, with the hardware settings it is built with.
inline void use_port(int access_ns) {
    port_set_backend(nullptr);
    if (access_ns < 0) return;
    sim_set_defaults();
    sim_settings.access_ns = access_ns;
    sim_reset();
    port_set_backend(&port_sim_backend);
    hw_settings_for_tests().lpt_base = sim_settings.lpt_base;
    hw_settings_for_tests().fref = sim_settings.fref;
    hw_settings_for_tests().DDS_load_bits = sim_settings.DDS_load_bits;
    hw_settings_for_tests().DDS_MSB_first = sim_settings.DDS_MSB_first;
}

} // namespace bench
