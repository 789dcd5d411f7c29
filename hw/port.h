// The only way to the hardware: single-byte reads and writes at I/O addresses. The backend
// (simulator, ppdev, direct, none) is chosen once at start-up by the port_driver setting.
#pragma once

#include <cstdint>

uint8_t port_read(int address);
void port_write(int address, uint8_t value);

// A backend: the functions that answer reads and take writes.
struct PortBackend {
    uint8_t (*read)(int address);
    void (*write)(int address, uint8_t value);
};

// Reads port_driver (and port_log) from the setup file and opens that backend. Returns 0,
// or the exit status 2 after a console message for an unknown driver.
int port_open();
// Completes the port log and releases the backend.
void port_close();
// Puts a backend in place directly (tests and benchmarks use a recording backend).
void port_set_backend(const PortBackend *backend);

// Number of port accesses made so far (reads and writes), for the figures of the benchmarks.
extern unsigned long port_accesses;
