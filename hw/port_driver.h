// The port backends as rows of one table: what each is called in port_driver, how it opens,
// closes, answers and names itself on the status line. Each row lives in its backend's own
// file; port_open chooses one row by name and the rest of the program sees only port_read,
// port_write, the batch calls of hw/port.h and the row's text.
#pragma once

#include <cstddef>

#include "hw/port.h"

struct PortDriver {
    const char *name = nullptr; // its port_driver value (any case)
    // Takes hold of the devices, printing a console line for each one that cannot be used
    // (it then reads as absent). Null: there is nothing to open.
    void (*open)() = nullptr;
    // Gives the devices back. Null: there is nothing to give back.
    void (*close)() = nullptr;
    // What answers the accesses while the backend is in use.
    const PortBackend *backend = nullptr;
    // The status line's text for the backend in use. Null: the name alone.
    void (*describe)(char *out, size_t size) = nullptr;
};

// A setup text value without the separator blanks around it ("port_driver = sim" gives
// "= sim" as its raw value).
void port_setting_text(char *out, size_t size, const char *value);

extern const PortDriver port_sim_driver;
extern const PortDriver port_ppdev_driver;
extern const PortDriver port_direct_driver;
extern const PortDriver port_none_driver;
extern const PortDriver port_ftdi_driver;

// Every backend, in the order the refusal of an unknown port_driver lists them. The first
// one answers when port_driver is empty; port_none_driver is in force while none is open.
inline constexpr const PortDriver *PORT_DRIVERS[] = {&port_sim_driver, &port_ppdev_driver,
                                                     &port_direct_driver, &port_none_driver,
                                                     &port_ftdi_driver};
