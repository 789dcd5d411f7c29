// The only way to the hardware: single-byte reads and writes at I/O addresses, one at a
// time or as ordered batches whose reads are filled in when the batch is back. The backend
// (simulator, ppdev, direct, none, the USB bridge) is chosen once at start-up by the
// port_driver setting, from the table of hw/port_driver.h. The port layer owns the backend
// in force, the port log and the values of the reads answered later.
#pragma once

#include <cstddef>
#include <cstdint>

// Names a read answered later: its value is port_value(ticket) once its batch is back.
using PortTicket = uint32_t;

// What answers the accesses: the functions that answer reads and take writes. A streaming
// backend also takes reads answered later and hands its accesses over in batches; it logs
// its accesses itself, in order, as their batches come back. Without read_later every
// access runs as it is made, and a batch is just the accesses in their order.
struct PortBackend {
    uint8_t (*read)(int address) = nullptr;
    void (*write)(int address, uint8_t value) = nullptr;
    // Takes a read whose value goes to port_read_values at ticket when its batch is back.
    void (*read_later)(int address, PortTicket ticket) = nullptr;
    // Hands the accesses made since the last submit over as one batch.
    void (*submit)() = nullptr;
    // Waits until the oldest batch handed over is back, its reads filled in. False when the
    // device has failed (its reads then read as absent).
    bool (*collect)() = nullptr;
    int batch_points = 1;  // the points of a sweep one batch carries
    int batches_ahead = 0; // batches handed over before the oldest one is collected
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

// True while the log is on and the backend in force does not log its accesses itself.
extern bool port_log_each;

inline uint8_t port_read(int address) {
    ++port_accesses;
    uint8_t value = port_backend.read(address);
    if (port_log_each) port_log_access('R', address, value);
    return value;
}

inline void port_write(int address, uint8_t value) {
    ++port_accesses;
    port_backend.write(address, value);
    if (port_log_each) port_log_access('W', address, value);
}

// The values of the reads answered later, by ticket modulo its size: enough for the batches
// a sweep keeps in flight, its biggest points included.
constexpr PortTicket PORT_READ_VALUES = 1u << 17;
extern uint8_t port_read_values[PORT_READ_VALUES];
// The reads a batch of a sweep may start before it ends at the point under way: with the
// biggest point (every conversion averaged) twice over, the two batches in flight stay
// within the values kept.
constexpr PortTicket PORT_BATCH_READS = PORT_READ_VALUES / 8;
extern PortTicket port_next_ticket;

// A read whose value is wanted only when the batch it belongs to is back: at once on the
// access-by-access backends, in the backend's stream on a streaming one.
inline PortTicket port_read_later(int address) {
    const PortTicket ticket = port_next_ticket++;
    if (port_backend.read_later == nullptr) {
        port_read_values[ticket % PORT_READ_VALUES] = port_read(address);
    } else {
        ++port_accesses;
        port_backend.read_later(address, ticket);
    }
    return ticket;
}

inline uint8_t port_value(PortTicket ticket) {
    return port_read_values[ticket % PORT_READ_VALUES];
}

// Hands the accesses made since the last submit over as one batch (nothing to do on the
// access-by-access backends).
void port_submit();
// Waits for the oldest batch handed over; false when the device has failed.
bool port_collect();
// Hands over what is left and waits for every batch: every read is filled in. False when
// the device has failed.
bool port_flush();
// The batch shape of the backend in force: points a batch carries (1: access by access)
// and batches handed over before the oldest one is collected.
int port_batch_points();
int port_batches_ahead();
// Batches handed over and not yet collected.
int port_batches_out();

// True once the device in use has failed during the run (unplugged): a console line has
// said so, its reads read as absent from then on and the run is to end.
bool port_lost();
// Called by a backend whose device has failed: prints why, once.
void port_mark_lost(const char *why);

constexpr uint8_t PORT_ABSENT_READ = 0xFF; // what the bus returns where no device answers
constexpr int PORT_SPAN = 3;               // data, status and control register
// The three standard printer-port bases, in the order the port search tries them.
constexpr int STANDARD_PORT_BASES[] = {0x3BC, 0x378, 0x278};

// The accesses of some backends, for tests and benchmarks that put one in place without
// opening it.
extern const PortBackend port_none_backend;
extern const PortBackend port_sim_backend;
extern const PortBackend port_direct_backend;
extern const PortBackend port_ftdi_backend;

// The absent port, in force before anything is opened.
uint8_t port_none_read(int address);
void port_none_write(int address, uint8_t value);
