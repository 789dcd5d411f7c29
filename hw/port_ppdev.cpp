#include "hw/port.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Printer ports through the kernel's ppdev driver: no root needed, only access to
// /dev/parportN (the lp group). Each device answers at the base address the kernel gives it.

namespace {

constexpr int MAX_PPDEV = 8;
constexpr const char *PARPORT_PROC_DIR = "/proc/sys/dev/parport";

struct PpdevPort {
    int base;
    int fd;
};

PpdevPort ports[MAX_PPDEV];
int port_count = 0;

// The device whose three registers hold address, or null.
PpdevPort *port_at(int address, int *reg) {
    for (int i = 0; i < port_count; ++i) {
        int offset = address - ports[i].base;
        if (offset >= 0 && offset < PORT_SPAN) {
            *reg = offset;
            return &ports[i];
        }
    }
    return nullptr;
}

uint8_t ppdev_read(int address) {
    int reg = 0;
    PpdevPort *p = port_at(address, &reg);
    if (p == nullptr) return PORT_ABSENT_READ;
    unsigned char value = PORT_ABSENT_READ;
    unsigned long request = reg == 0 ? PPRDATA : reg == 1 ? PPRSTATUS : PPRCONTROL;
    if (ioctl(p->fd, request, &value) != 0) return PORT_ABSENT_READ;
    return value;
}

void ppdev_write(int address, uint8_t value) {
    int reg = 0;
    PpdevPort *p = port_at(address, &reg);
    if (p == nullptr || reg == 1) // the status register cannot be written
        return;
    unsigned char byte = value;
    // No acknowledgement exists on this path: a failed write is as lost as on the bus.
    (void)ioctl(p->fd, reg == 0 ? PPWDATA : PPWCONTROL, &byte);
}

// The base I/O address from /proc/sys/dev/parport/<name>/base-addr (its first number).
int read_base_addr(const char *name) {
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s/base-addr", PARPORT_PROC_DIR, name);
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    int base = -1;
    if (std::fscanf(f, "%d", &base) != 1) base = -1;
    std::fclose(f);
    return base;
}

const char *open_advice(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "add yourself to the lp group (then log in again)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "load the ppdev module (modprobe ppdev)";
    case EBUSY:
        return "another program holds the port; close it";
    default:
        return "check the printer port driver";
    }
}

void open_device(int number, int base) {
    char dev[32];
    std::snprintf(dev, sizeof dev, "/dev/parport%d", number);
    int fd = open(dev, O_RDWR);
    if (fd < 0) {
        int err = errno;
        std::fprintf(stderr, "Cannot open %s (%s): %s; it reads as absent.\n", dev,
                     std::strerror(err), open_advice(err));
        return;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        int err = errno;
        std::fprintf(stderr, "Cannot claim %s (%s): %s; it reads as absent.\n", dev,
                     std::strerror(err), open_advice(err));
        close(fd);
        return;
    }
    int forward = 0; // the data lines drive the instrument
    (void)ioctl(fd, PPDATADIR, &forward);
    ports[port_count++] = {base, fd};
}

} // namespace

const PortBackend port_ppdev_backend = {ppdev_read, ppdev_write};

int port_ppdev_open() {
    port_ppdev_close();
    DIR *dir = opendir(PARPORT_PROC_DIR);
    if (dir == nullptr) {
        std::fprintf(stderr,
                     "No printer port is known to the kernel (%s is missing): load the "
                     "parport_pc and ppdev modules; the port reads as absent.\n",
                     PARPORT_PROC_DIR);
        return 0;
    }
    int listed = 0;
    while (struct dirent *entry = readdir(dir)) {
        int number = -1;
        char tail = 0;
        if (std::sscanf(entry->d_name, "parport%d%c", &number, &tail) != 1 || number < 0) continue;
        ++listed;
        int base = read_base_addr(entry->d_name);
        if (base <= 0) {
            std::fprintf(stderr, "No base address for /dev/parport%d; it reads as absent.\n",
                         number);
            continue;
        }
        if (port_count < MAX_PPDEV) open_device(number, base);
    }
    closedir(dir);
    if (listed == 0)
        std::fprintf(stderr, "No printer port is known to the kernel: load the parport_pc "
                             "and ppdev modules; the port reads as absent.\n");
    return port_count;
}

void port_ppdev_close() {
    for (int i = 0; i < port_count; ++i) {
        (void)ioctl(ports[i].fd, PPRELEASE);
        close(ports[i].fd);
    }
    port_count = 0;
}
