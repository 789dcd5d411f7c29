#include <cstdio>

#include "hw/port.h"
#include "hw/port_driver.h"
#include "sim/simulator.h"

// The instrument simulator, started from the setup file, answering at sim_lpt_base.

namespace {

void sim_describe(char *out, size_t size) {
    std::snprintf(out, size, "%s %s", port_sim_driver.name, sim_dut_name(sim_settings.dut));
}

} // namespace

const PortBackend port_sim_backend = {sim_port_read, sim_port_write};
const PortDriver port_sim_driver = {
    .name = "sim",
    .open = sim_init,
    .backend = &port_sim_backend,
    .describe = sim_describe,
};
