#include "hw/port_ftdi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include "hw/port.h"
#include "hw/port_driver.h"
#include "setup/hw_settings.h"

// Every data-register write is one byte on the wire; the chip answers each with the pins it
// sampled just before it, so the status read after byte k takes the sample of byte k + 1.
// Reads of the data and control registers are answered from the program's copy of what was
// written there, as the printer port would read them back; the control lines are not
// carried (the chip has no pins for them in this mode), their value is kept for reads.
// The reads answered later are kept in order with their transfer, and so, while the port
// log is on, is every other access: they go into the log when the transfer is back, with
// the values read.

namespace {

constexpr int STATUS_OFFSET = 1;
constexpr int CONTROL_OFFSET = 2;
constexpr uint8_t STATUS_LINE_HIGH = 0x7F; // the port inverts the line; bits 0-6 read 1
constexpr uint8_t STATUS_LINE_LOW = 0xFF;
// A transfer's accesses: every byte's write, and the reads between them (one a byte at
// most on the program's paths, and twice as many leave room for any other).
constexpr int TRANSFER_ACCESSES = 3 * FTDI_TRANSFER_MAX;
constexpr int DESCRIPTION_BUF = FTDI_DEVICE_BUF + 16;
// The ring of transfers: those under way and the one being filled.
constexpr int TRANSFER_SLOTS = FTDI_TRANSFERS_OUT + 1;
// Batches handed over and not collected: the sweep keeps a few, unbatched reads none.
constexpr int MAX_BATCH_MARKS = 16;

struct Access {
    char kind;     // 'R' or 'W'
    uint8_t value; // written, or read when known at once
    int address;
    int sample;        // the sample a status read takes, -1 for the others
    PortTicket ticket; // where a read answered later goes
    bool later;        // a read answered later (else its value is only logged)
};

struct Transfer {
    uint8_t out[FTDI_TRANSFER_MAX];
    uint8_t in[FTDI_TRANSFER_MAX];
    int bytes;
    Access accesses[TRANSFER_ACCESSES];
    int count;
    bool on_link; // the link took it: it has to be waited for there
    // A status read takes the sample of a byte not yet written (none has followed it).
    bool sample_pending;
};

Transfer transfers[TRANSFER_SLOTS];
int oldest = 0;                    // the oldest transfer under way
int under_way = 0;                 // transfers started and not yet finished
long started = 0;                  // transfers started since the open
long finished = 0;                 // transfers finished since the open
long batch_marks[MAX_BATCH_MARKS]; // for each batch handed over, the transfers started by then
int mark_first = 0, mark_count = 0;

const FtdiLink *link = nullptr; // null while no chip is in use
bool gone = false;              // the chip failed: every read reads as absent
uint8_t data_copy = 0, control_copy = 0;
char description[DESCRIPTION_BUF] = "";

Transfer &filling() {
    return transfers[(oldest + under_way) % TRANSFER_SLOTS];
}

void lose_chip(const char *what) {
    gone = true;
    port_mark_lost(what);
}

// Fills in and logs the accesses of a transfer that is back (or lost: its reads then read
// as absent and nothing of it is logged, since nobody knows what of it was carried out).
void complete(Transfer &t, bool back) {
    for (int k = 0; k < t.count; k++) {
        Access &a = t.accesses[k];
        if (a.sample >= 0)
            a.value = !back                                  ? PORT_ABSENT_READ
                      : (t.in[a.sample] & FTDI_ADC_PIN) != 0 ? STATUS_LINE_HIGH
                                                             : STATUS_LINE_LOW;
        if (a.later) port_read_values[a.ticket % PORT_READ_VALUES] = a.value;
        if (back && port_log_on) port_log_access(a.kind, a.address, a.value);
    }
    t.bytes = 0;
    t.count = 0;
    t.sample_pending = false;
}

// Waits for the oldest transfer under way.
void finish_oldest() {
    Transfer &t = transfers[oldest];
    // Once the chip has failed, nothing more of what was under way is taken as read.
    const bool answered = t.on_link && link->finish();
    if (!answered && !gone) lose_chip("the USB bridge stopped answering");
    complete(t, answered && !gone);
    t.on_link = false;
    oldest = (oldest + 1) % TRANSFER_SLOTS;
    --under_way;
    ++finished;
}

// Starts the transfer being filled, if it holds anything.
void start_filling() {
    Transfer &t = filling();
    if (t.count == 0 && t.bytes == 0) return;
    if (under_way == FTDI_TRANSFERS_OUT) finish_oldest();
    // A status read after the last byte takes the sample of one more byte that changes
    // nothing.
    if (t.sample_pending) t.out[t.bytes++] = static_cast<uint8_t>(data_copy & FTDI_OUTPUT_PINS);
    ++under_way;
    ++started;
    t.on_link = !gone && link->start(t.out, t.in, t.bytes);
    // One the link did not take is finished with its reads absent.
    if (!t.on_link && !gone) lose_chip("the USB bridge is gone");
}

// Room in the transfer being filled for one more access and its byte (and the byte that
// may follow a status read); starts it when full.
Transfer &room() {
    Transfer &t = filling();
    if (t.count + 1 < TRANSFER_ACCESSES && t.bytes + 2 < FTDI_TRANSFER_MAX) return t;
    start_filling();
    return filling();
}

// Keeps an access in the transfer being filled; a status read takes the sample of the
// byte after the ones written so far.
void add(char kind, int address, uint8_t value, bool status, PortTicket ticket, bool later) {
    Transfer &t = room();
    t.accesses[t.count++] = {kind, value, address, status ? t.bytes : -1, ticket, later};
    if (status) t.sample_pending = true;
}

// The value of a register the program's copy answers for.
uint8_t copied(int offset) {
    if (gone) return PORT_ABSENT_READ;
    return offset == 0 ? data_copy : offset == CONTROL_OFFSET ? control_copy : PORT_ABSENT_READ;
}

// Without a chip the bridge is an absent port, logged as each access is made.
void log_absent(char kind, int address, uint8_t value) {
    if (port_log_on) port_log_access(kind, address, value);
}

void ftdi_read_later(int address, PortTicket ticket) {
    if (link == nullptr) {
        port_read_values[ticket % PORT_READ_VALUES] = PORT_ABSENT_READ;
        log_absent('R', address, PORT_ABSENT_READ);
        return;
    }
    const int offset = address - FTDI_PORT_BASE;
    add('R', address, copied(offset), offset == STATUS_OFFSET, ticket, true);
}

// Everything handed over and made so far, waited for.
void drain() {
    start_filling();
    while (under_way > 0)
        finish_oldest();
}

uint8_t ftdi_read(int address) {
    if (link == nullptr) {
        log_absent('R', address, PORT_ABSENT_READ);
        return PORT_ABSENT_READ;
    }
    const int offset = address - FTDI_PORT_BASE;
    if (offset != STATUS_OFFSET) {
        if (port_log_on) add('R', address, copied(offset), false, 0, false);
        return copied(offset);
    }
    // A status read whose value is wanted now: one round trip.
    const PortTicket ticket = port_next_ticket++;
    add('R', address, 0, true, ticket, true);
    drain();
    return port_value(ticket);
}

void ftdi_write(int address, uint8_t value) {
    if (link == nullptr) {
        log_absent('W', address, value);
        return;
    }
    const int offset = address - FTDI_PORT_BASE;
    Transfer &t = room();
    // Without the log a write needs no record: its byte is all that goes out.
    if (port_log_on) t.accesses[t.count++] = {'W', value, address, -1, 0, false};
    if (offset == 0) {
        data_copy = value;
        t.out[t.bytes++] = static_cast<uint8_t>(value & FTDI_OUTPUT_PINS);
        t.sample_pending = false;
    } else if (offset == CONTROL_OFFSET) {
        control_copy = value;
    }
}

void ftdi_submit() {
    if (link == nullptr) return;
    start_filling();
    if (mark_count == MAX_BATCH_MARKS) drain(); // nobody collects: nothing is kept waiting
    batch_marks[(mark_first + mark_count) % MAX_BATCH_MARKS] = started;
    ++mark_count;
}

bool ftdi_collect() {
    if (mark_count == 0) return !gone;
    const long mark = batch_marks[mark_first];
    mark_first = (mark_first + 1) % MAX_BATCH_MARKS;
    --mark_count;
    while (finished < mark)
        finish_oldest();
    return !gone;
}

bool is_model(const char *device) {
    return strcasecmp(device, "model") == 0;
}

// The model's test hook, when set.
void arm_unplug_hook() {
    const char *after = std::getenv(FTDI_MODEL_UNPLUG_ENV);
    if (after == nullptr || after[0] == '\0') return;
    char *end = nullptr;
    const long n = std::strtol(after, &end, 10);
    if (*end == '\0' && n >= 0) ftdi_model_fail_after(static_cast<int>(n));
}

void ftdi_close() {
    if (link == nullptr) return;
    drain();
    link->close();
    link = nullptr;
}

void ftdi_open() {
    char device[FTDI_DEVICE_BUF];
    port_setting_text(device, sizeof device, hw_settings.ftdi_device);
    const bool model = is_model(device);
    const FtdiLinkOptions options = {device, hw_settings.ftdi_clock_hz,
                                     hw_settings.ftdi_latency_us};
    if (!ftdi_use_link(model ? &ftdi_model_link : &ftdi_usb_link, options)) return;
    if (model) arm_unplug_hook();
}

void ftdi_describe(char *out, size_t size) {
    std::snprintf(out, size, "%s", description);
}

// The first printer-class adapter's device, or false.
bool printer_adapter(const char *dir, char *out, size_t size) {
    DIR *d = opendir(dir);
    if (d == nullptr) return false;
    bool found = false;
    while (const dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, "lp", 2) != 0) continue;
        // A name too long for out is cut short: it only names the device on the console.
        const int n = std::snprintf(out, size, "%.*s/%.*s", 128, dir, 64, e->d_name);
        found = n > 0;
        break;
    }
    closedir(d);
    return found;
}

} // namespace

bool ftdi_use_link(const FtdiLink *chosen, const FtdiLinkOptions &options) {
    ftdi_close();
    oldest = under_way = 0;
    started = finished = 0;
    mark_first = mark_count = 0;
    gone = false;
    data_copy = control_copy = 0;
    for (Transfer &t : transfers) {
        t.bytes = t.count = 0;
        t.on_link = t.sample_pending = false;
    }
    char why[FTDI_DEVICE_BUF + 64];
    const FtdiOpenFailure failure = chosen->open(options, why, sizeof why);
    if (failure != FtdiOpenFailure::none) {
        ftdi_report_open_failure(failure, why, USB_PRINTER_DEVICES);
        std::snprintf(description, sizeof description, "ftdi: no chip");
        return false;
    }
    link = chosen;
    std::snprintf(description, sizeof description, "ftdi %s",
                  options.device[0] != '\0' ? options.device : "FT232H");
    return true;
}

void ftdi_report_open_failure(FtdiOpenFailure failure, const char *why,
                              const char *usb_printer_dir) {
    switch (failure) {
    case FtdiOpenFailure::none:
        return;
    case FtdiOpenFailure::no_library:
        std::printf("port_driver=ftdi: this trolmer was built without libftdi (install "
                    "libftdi1-dev and build it again); the port reads as absent.\n");
        return;
    case FtdiOpenFailure::not_found: {
        std::printf("No FTDI chip found (%s): plug in the FT232H or check ftdi_device; the "
                    "port reads as absent.\n",
                    why);
        char adapter[200];
        if (printer_adapter(usb_printer_dir, adapter, sizeof adapter))
            std::printf("%s is a USB printer adapter: it takes whole print jobs and cannot set "
                        "or read single pins. Wire an FT232H (or one channel of an FT2232H) to "
                        "the instrument instead.\n",
                        adapter);
        return;
    }
    case FtdiOpenFailure::no_permission:
        std::printf("No permission to use the FTDI chip (%s): install the udev rule %s (see "
                    "the README) and plug the chip in again; the port reads as absent.\n",
                    why, FTDI_UDEV_RULE);
        return;
    case FtdiOpenFailure::other:
        std::printf("Cannot use the FTDI chip (%s); the port reads as absent.\n", why);
        return;
    }
}

const PortBackend port_ftdi_backend = {
    .read = ftdi_read,
    .write = ftdi_write,
    .read_later = ftdi_read_later,
    .submit = ftdi_submit,
    .collect = ftdi_collect,
    .batch_points = FTDI_BATCH_POINTS,
    .batches_ahead = FTDI_BATCHES_AHEAD,
};
const PortDriver port_ftdi_driver = {
    .name = "ftdi",
    .open = ftdi_open,
    .close = ftdi_close,
    .backend = &port_ftdi_backend,
    .describe = ftdi_describe,
};
