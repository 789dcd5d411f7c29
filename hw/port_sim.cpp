#include "hw/port.h"

#include "sim/simulator.h"

const PortBackend port_sim_backend = {sim_port_read, sim_port_write};

void port_sim_open() {
    sim_init();
}
