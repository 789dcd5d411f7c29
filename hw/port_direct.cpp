#include "hw/port_direct.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hw/parport_list.h"
#include "hw/port.h"
#include "hw/port_driver.h"
#include "setup/hw_settings.h"

#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/io.h>)
#include <sys/io.h>
#define TROLMER_HAVE_IOPERM 1
#else
#define TROLMER_HAVE_IOPERM 0
#endif

// Raw port instructions after ioperm. Only printer-port ranges are ever touched: a wrong
// address typed at the prompt must not reach some other device on the bus.

namespace {

constexpr int STANDARD_COUNT = sizeof STANDARD_PORT_BASES / sizeof STANDARD_PORT_BASES[0];
constexpr int MAX_RANGES = STANDARD_COUNT + 1; // and the range of the lpt_base in force
// ioperm covers only the first 0x400 addresses; a port card above them needs iopl, whose
// reach our own range check narrows again.
constexpr int IOPERM_LIMIT = 0x400;
constexpr int IOPL_ALL_PORTS = 3;
// The port instructions take 16-bit addresses: a range reaching past them would wrap round
// to the system's own ports at the bottom.
constexpr int IO_SPACE = 0x10000;

#if TROLMER_HAVE_IOPERM
int machine_access(int base, int span, bool on) {
    if (base + span > IOPERM_LIMIT) return iopl(on ? IOPL_ALL_PORTS : 0);
    return ioperm(static_cast<unsigned long>(base), static_cast<unsigned long>(span), on);
}
uint8_t machine_in(int address) {
    return inb(static_cast<unsigned short>(address));
}
void machine_out(int address, uint8_t value) {
    outb(value, static_cast<unsigned short>(address));
}
#else
int machine_access(int, int, bool) {
    errno = ENOSYS;
    return -1;
}
uint8_t machine_in(int) {
    return PORT_ABSENT_READ;
}
void machine_out(int, uint8_t) {}
#endif

const DirectPortOps MACHINE_OPS = {machine_access, machine_in, machine_out};
const DirectPortOps *ops = &MACHINE_OPS;

// The ranges the backend may touch, in the order of port_direct_allowed, and which of them
// the system granted.
int extra = 0; // base of the lpt_base range in force, 0 = none
bool granted[MAX_RANGES];

bool in_range(int address, int base) {
    return address >= base && address < base + PORT_SPAN;
}

// Index of the allowed range that holds address, or -1.
int range_of(int address, int extra_base) {
    for (int i = 0; i < STANDARD_COUNT; ++i)
        if (in_range(address, STANDARD_PORT_BASES[i])) return i;
    if (extra_base > 0 && extra_base <= IO_SPACE - PORT_SPAN && in_range(address, extra_base))
        return STANDARD_COUNT;
    return -1;
}

// The one guard of every access: an allowed address in a range the system granted.
bool may_touch(int address) {
    const int r = range_of(address, extra);
    return r >= 0 && granted[r];
}

uint8_t direct_read(int address) {
    return may_touch(address) ? ops->in(address) : PORT_ABSENT_READ;
}

void direct_write(int address, uint8_t value) {
    if (may_touch(address)) ops->out(address, value);
}

bool is_standard(int base) {
    for (int b : STANDARD_PORT_BASES)
        if (b == base) return true;
    return false;
}

// The range beyond the standard ones that the backend may ask for, given the setup file's
// lpt_base and direct_allow: lpt_base when it is no standard base and the kernel lists a
// printer port there or direct_allow names it; otherwise 0, with a console line saying why and
// what to do when lpt_base names another address. An address typed at the prompt reaches the
// setup file as lpt_base, so lpt_base alone never opens a range.
int extra_base_for(int lpt_base_setting, int allowed_base) {
    if (lpt_base_setting <= 0 || is_standard(lpt_base_setting)) return 0;
    if (lpt_base_setting == allowed_base || kernel_lists_parport_at(lpt_base_setting))
        return lpt_base_setting;
    std::printf("lpt_base=%X is no standard printer port and the kernel lists no printer "
                "port there: the direct backend leaves it alone. If a printer port card "
                "answers there, put direct_allow=%X in the setup file.\n",
                static_cast<unsigned>(lpt_base_setting), static_cast<unsigned>(lpt_base_setting));
    return 0;
}

void direct_open() {
    // Before the port search, lpt_base is the setup file's (0: it names none); a command may
    // have written it there, so it needs the kernel's or direct_allow's word.
    port_direct_open(extra_base_for(hw_settings.lpt_base, hw_settings.direct_allow));
}

} // namespace

const PortBackend port_direct_backend = {direct_read, direct_write};
const PortDriver port_direct_driver = {
    .name = "direct",
    .open = direct_open,
    .close = port_direct_close,
    .backend = &port_direct_backend,
};

void port_direct_use_ops(const DirectPortOps *stand_in) {
    ops = stand_in ? stand_in : &MACHINE_OPS;
}

bool port_direct_allowed(int address, int extra_base) {
    return range_of(address, extra_base) >= 0;
}

int port_direct_open(int extra_base) {
    port_direct_close();
    // A standard base typed as lpt_base is already covered by its own range.
    extra = extra_base > 0 && extra_base <= IO_SPACE - PORT_SPAN && !is_standard(extra_base)
                ? extra_base
                : 0;
    const int count = extra > 0 ? MAX_RANGES : STANDARD_COUNT;
    int granted_count = 0;
    for (int i = 0; i < count; ++i) {
        const int base = i < STANDARD_COUNT ? STANDARD_PORT_BASES[i] : extra;
        if (ops->access(base, PORT_SPAN, true) == 0) {
            granted[i] = true;
            ++granted_count;
            continue;
        }
        const int err = errno;
        // Refusal is the same for every range; one line says it all.
        const char *advice = err == EPERM || err == EACCES
                                 ? "run as root or grant CAP_SYS_RAWIO, or use port_driver=ppdev"
                                 : "this system gives no direct port access; use port_driver=ppdev";
        std::printf("Direct port access refused (%s): %s; the port reads as absent.\n",
                    std::strerror(err), advice);
        break;
    }
    return granted_count;
}

void port_direct_close() {
    for (int i = 0; i < MAX_RANGES; ++i) {
        if (!granted[i]) continue;
        const int base = i < STANDARD_COUNT ? STANDARD_PORT_BASES[i] : extra;
        (void)ops->access(base, PORT_SPAN, false);
        granted[i] = false;
    }
    extra = 0;
}
