#include "hw/port.h"
#include "hw/port_driver.h"

// A PC without the instrument: nothing answers on the bus.
uint8_t port_none_read(int) {
    return PORT_ABSENT_READ;
}

void port_none_write(int, uint8_t) {}

const PortBackend port_none_backend = {port_none_read, port_none_write};
const PortDriver port_none_driver = {
    .name = "none",
    .backend = &port_none_backend,
};
