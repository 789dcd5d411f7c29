// The only way to the hardware: single-byte reads and writes at I/O addresses. The backend
// (simulator, ppdev, direct, none) is chosen once at start-up by the port_driver setting,
// from the table of hw/port_driver.h.
#pragma once

#include <cstddef>
#include <cstdint>

// What answers the accesses: the functions that answer reads and take writes.
struct PortBackend {
    uint8_t (*read)(int address);
    void (*write)(int address, uint8_t value);
};

// Opens the backend that port_driver names and starts the port log that port_log_fname
// names, before the port search (the port's own settings are read by then). Returns 0, or
// EXIT_USAGE after a console message for an unknown driver.
int port_open();
// Completes the port log and releases the backend.
void port_close();
// The port_driver name of the backend in use ("none" while none is open).
const char *port_driver_in_use();
// The status line's text for the backend in use ("sim bandpass", "ppdev").
void port_describe(char *out, size_t size);
// Puts a backend in place directly (tests and benchmarks use a recording backend). A null
// pointer puts the absent port in place.
void port_set_backend(const PortBackend *backend);

// Number of port accesses made so far (reads and writes), for the figures of the benchmarks.
extern unsigned long port_accesses;

// The backend in force and whether the port log is on. Kept here so that the two access
// functions below inline into the serial loaders: they run about a hundred times a point.
extern PortBackend port_backend;
extern bool port_log_on;
// Appends one access to the port log buffer ('R' or 'W').
void port_log_access(char kind, int address, uint8_t value);

// Starts the port log into fname, replacing an active one. Returns 0, or -1 when the file
// cannot be created (reported with its name and the reason, as a failed write later is). The log is
// written through the file writer and takes the place of an older file at port_log_stop; it stops,
// with a console line, at port_log_max_mb megabytes (of 2^20 bytes; default 100), read by
// port_open.
int port_log_start(const char *fname);
// Writes out what the log buffer holds and puts the complete log in place.
void port_log_stop();

inline uint8_t port_read(int address) {
    ++port_accesses;
    uint8_t value = port_backend.read(address);
    if (port_log_on) port_log_access('R', address, value);
    return value;
}

inline void port_write(int address, uint8_t value) {
    ++port_accesses;
    port_backend.write(address, value);
    if (port_log_on) port_log_access('W', address, value);
}

constexpr uint8_t PORT_ABSENT_READ = 0xFF; // what the bus returns where no device answers
constexpr int PORT_SPAN = 3;               // data, status and control register
// The three standard printer-port bases, in the order the port search tries them.
constexpr int STANDARD_PORT_BASES[] = {0x3BC, 0x378, 0x278};

// The accesses of some backends, for tests and benchmarks that put one in place without
// opening it.
extern const PortBackend port_none_backend;
extern const PortBackend port_sim_backend;
extern const PortBackend port_direct_backend;

// The absent port, in force before anything is opened.
uint8_t port_none_read(int address);
void port_none_write(int address, uint8_t value);
