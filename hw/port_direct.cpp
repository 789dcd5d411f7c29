#include "hw/port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/io.h>)
#include <sys/io.h>
#define TROLMER_HAVE_IOPERM 1
#else
#define TROLMER_HAVE_IOPERM 0
#endif

// Raw port instructions after ioperm. Only printer-port ranges are ever touched: a wrong
// address typed at the prompt must not reach some other device on the bus.

namespace {

constexpr int STANDARD_BASES[] = {0x3BC, 0x378, 0x278};
constexpr int MAX_RANGES = 4;
// ioperm covers only the first 0x400 addresses; a port card above them needs iopl, whose
// reach our own range check narrows again.
constexpr int IOPERM_LIMIT = 0x400;
constexpr int IOPL_ALL_PORTS = 3;

int granted[MAX_RANGES]; // base addresses of the ranges ioperm granted
int granted_count = 0;

bool in_range(int address, int base) {
    return address >= base && address < base + PORT_SPAN;
}

bool is_granted(int address) {
    for (int i = 0; i < granted_count; ++i)
        if (in_range(address, granted[i])) return true;
    return false;
}

uint8_t direct_read(int address) {
#if TROLMER_HAVE_IOPERM
    if (is_granted(address)) return inb(static_cast<unsigned short>(address));
#else
    (void)address;
#endif
    return PORT_ABSENT_READ;
}

void direct_write(int address, uint8_t value) {
#if TROLMER_HAVE_IOPERM
    if (is_granted(address)) outb(value, static_cast<unsigned short>(address));
#else
    (void)address;
    (void)value;
#endif
}

} // namespace

const PortBackend port_direct_backend = {direct_read, direct_write};

bool port_direct_allowed(int address, int extra_base) {
    for (int base : STANDARD_BASES)
        if (in_range(address, base)) return true;
    return extra_base > 0 && in_range(address, extra_base);
}

int port_direct_open(int extra_base) {
    port_direct_close();
    int bases[MAX_RANGES];
    int count = 0;
    for (int base : STANDARD_BASES)
        bases[count++] = base;
    bool extra_is_new = extra_base > 0;
    for (int base : STANDARD_BASES)
        if (extra_base == base) extra_is_new = false;
    if (extra_is_new) bases[count++] = extra_base;

#if TROLMER_HAVE_IOPERM
    for (int i = 0; i < count; ++i) {
        bool high = bases[i] + PORT_SPAN > IOPERM_LIMIT;
        int rc = high ? iopl(IOPL_ALL_PORTS)
                      : ioperm(static_cast<unsigned long>(bases[i]), PORT_SPAN, 1);
        if (rc == 0) {
            granted[granted_count++] = bases[i];
            continue;
        }
        int err = errno;
        // Refusal is the same for every range; one line says it all.
        const char *advice = err == EPERM || err == EACCES
                                 ? "run as root or grant CAP_SYS_RAWIO, or use port_driver=ppdev"
                                 : "this system gives no direct port access; use port_driver=ppdev";
        std::fprintf(stderr, "Direct port access refused (%s): %s; the port reads as absent.\n",
                     std::strerror(err), advice);
        break;
    }
#else
    std::fprintf(stderr, "Direct port access is not available on this machine: use "
                         "port_driver=ppdev; the port reads as absent.\n");
#endif
    return granted_count;
}

void port_direct_close() {
#if TROLMER_HAVE_IOPERM
    for (int i = 0; i < granted_count; ++i) {
        if (granted[i] + PORT_SPAN > IOPERM_LIMIT)
            (void)iopl(0);
        else
            (void)ioperm(static_cast<unsigned long>(granted[i]), PORT_SPAN, 0);
    }
#endif
    granted_count = 0;
}
