#include "hw/port.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "hw/port_driver.h"
#include "setup/exit_status.h"
#include "setup/file_writer.h"
#include "setup/hw_settings.h"
#include "setup/messages.h"
#include "setup/text_limits.h"

unsigned long port_accesses = 0;
PortBackend port_backend = {port_none_read, port_none_write};
bool port_log_on = false;
bool port_log_each = false;
uint8_t port_read_values[PORT_READ_VALUES];
PortTicket port_next_ticket = 0;

namespace {

const PortDriver *open_driver = &port_none_driver;
int batches_out = 0;
bool lost = false;

void set_log_on(bool on) {
    port_log_on = on;
    port_log_each = on && port_backend.read_later == nullptr;
}

// Big enough that the log costs one file write every few thousand accesses.
constexpr size_t LOG_BUF_SIZE = 1 << 16;
constexpr size_t LOG_LINE_MAX = 16; // "W FFFFFFFF FF\n" and some room
constexpr unsigned long long BYTES_PER_MB = 1ULL << 20;
char log_buf[LOG_BUF_SIZE];
size_t log_len = 0;
// The buffer may fill to log_room before it is written out: the whole buffer, or less
// where the size limit is near.
size_t log_room = 0;
// What the log may still take beyond what has been written out.
unsigned long long log_left = 0;
FileWriter log_file;
// The log's name as it was given, for the messages.
char log_fname[PATH_BUF] = "";
constexpr const char *LOG_OFF = "Port log off: cannot write \"%s\"!";
constexpr const char *LOG_STOPPED = "Port log stopped: cannot write \"%s\"!";

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr int LOG_MIN_ADDRESS_DIGITS = 3;

// What the buffer may take when the log may still grow by left bytes.
size_t room_for(unsigned long long left) {
    return left < LOG_BUF_SIZE ? static_cast<size_t>(left) : LOG_BUF_SIZE;
}

void log_failed() {
    set_log_on(false);
    log_room = 0;
    fw_abandon(&log_file);
    report_write_failure(LOG_STOPPED, log_fname, log_file.error);
}

// Writes out the buffer and makes room for the next lines. False when logging has stopped:
// the file could not be written, or the log has reached its size limit (the log is then
// complete up to there).
bool log_make_room() {
    if (log_file.file == nullptr) return false;
    if (log_len > 0 && !fw_write(&log_file, log_buf, log_len)) {
        log_len = 0;
        log_failed();
        return false;
    }
    log_left -= log_len;
    log_len = 0;
    if (log_left < LOG_LINE_MAX) {
        std::printf("The port log has reached port_log_max_mb (%d MB): logging stopped.\n",
                    hw_settings.port_log_max_mb);
        port_log_stop();
        return false;
    }
    log_room = room_for(log_left);
    return true;
}

// The row that name chooses, or null.
const PortDriver *driver_named(const char *name) {
    if (name[0] == '\0') return PORT_DRIVERS[0];
    for (const PortDriver *d : PORT_DRIVERS)
        if (strcasecmp(name, d->name) == 0) return d;
    return nullptr;
}

void refuse_driver(const char *name) {
    constexpr size_t COUNT = sizeof PORT_DRIVERS / sizeof PORT_DRIVERS[0];
    std::printf("Unknown port_driver \"%s\": use ", name);
    for (size_t i = 0; i < COUNT; ++i)
        std::printf("%s%s", i == 0 ? "" : i + 1 < COUNT ? ", " : " or ", PORT_DRIVERS[i]->name);
    std::printf(".\n");
}

} // namespace

void port_setting_text(char *out, size_t size, const char *value) {
    while (*value == ' ' || *value == '\t' || *value == '=')
        ++value;
    size_t n = std::strlen(value);
    while (n > 0 && std::isspace(static_cast<unsigned char>(value[n - 1])))
        --n;
    if (n >= size) n = size - 1;
    std::memcpy(out, value, n);
    out[n] = '\0';
}

void port_log_access(char kind, int address, uint8_t value) {
    if (log_len + LOG_LINE_MAX > log_room && !log_make_room()) return;
    char *p = log_buf + log_len;
    *p++ = kind;
    *p++ = ' ';
    unsigned a = static_cast<unsigned>(address);
    char digits[8];
    int n = 0;
    do {
        digits[n++] = HEX_DIGITS[a & 0xF];
        a >>= 4;
    } while (a != 0);
    while (n < LOG_MIN_ADDRESS_DIGITS)
        digits[n++] = '0';
    while (n > 0)
        *p++ = digits[--n];
    *p++ = ' ';
    *p++ = HEX_DIGITS[value >> 4];
    *p++ = HEX_DIGITS[value & 0xF];
    *p++ = '\n';
    log_len = static_cast<size_t>(p - log_buf);
}

int port_log_start(const char *fname) {
    port_log_stop();
    std::snprintf(log_fname, sizeof log_fname, "%s", fname);
    if (!fw_open(&log_file, fname)) {
        report_write_failure(LOG_OFF, log_fname, errno);
        return -1;
    }
    log_len = 0;
    log_left = static_cast<unsigned long long>(hw_settings.port_log_max_mb) * BYTES_PER_MB;
    log_room = room_for(log_left);
    set_log_on(true);
    return 0;
}

void port_log_stop() {
    if (log_file.file == nullptr) return;
    set_log_on(false);
    log_room = 0;
    const bool written = log_len == 0 || fw_write(&log_file, log_buf, log_len);
    log_len = 0;
    if (!written) {
        log_failed();
        return;
    }
    if (!fw_commit(&log_file)) report_write_failure(LOG_STOPPED, log_fname, log_file.error);
}

void port_set_backend(const PortBackend *backend) {
    port_backend = backend != nullptr ? *backend : port_none_backend;
    batches_out = 0;
    lost = false;
    set_log_on(port_log_on);
}

void port_submit() {
    if (port_backend.submit == nullptr) return;
    port_backend.submit();
    ++batches_out;
}

bool port_collect() {
    if (batches_out == 0 || port_backend.collect == nullptr) return !lost;
    --batches_out;
    return port_backend.collect();
}

bool port_flush() {
    port_submit();
    bool ok = true;
    while (batches_out > 0)
        ok = port_collect() && ok;
    return ok && !lost;
}

int port_batch_points() {
    return port_backend.batch_points;
}

int port_batches_ahead() {
    return port_backend.batches_ahead;
}

int port_batches_out() {
    return batches_out;
}

bool port_lost() {
    return lost;
}

void port_mark_lost(const char *why) {
    if (lost) return;
    lost = true;
    std::printf("The instrument's port failed (%s): the run ends, settings and traces are "
                "saved.\n",
                why);
}

int port_open() {
    port_close();
    char driver[PORT_DRIVER_BUF];
    port_setting_text(driver, sizeof driver, hw_settings.port_driver);
    static char log_name[PATH_BUF];
    port_setting_text(log_name, sizeof log_name, hw_settings.port_log_fname);

    const PortDriver *chosen = driver_named(driver);
    if (chosen == nullptr) {
        refuse_driver(driver);
        return EXIT_USAGE;
    }
    if (chosen->open != nullptr) chosen->open();
    port_set_backend(chosen->backend);
    open_driver = chosen;
    if (log_name[0] != '\0') port_log_start(log_name);
    return 0;
}

void port_close() {
    // What is still in flight belongs in the log.
    port_flush();
    port_log_stop();
    if (open_driver->close != nullptr) open_driver->close();
    open_driver = &port_none_driver;
    port_set_backend(&port_none_backend);
}

const char *port_driver_in_use() {
    return open_driver->name;
}

void port_describe(char *out, size_t size) {
    if (open_driver->describe != nullptr)
        open_driver->describe(out, size);
    else
        std::snprintf(out, size, "%s", open_driver->name);
}
