#include "hw/parport_list.h"
#include "hw/port.h"
#include "hw/port_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Printer ports through the kernel's ppdev driver: no root needed, only access to
// /dev/parportN (the lp group). Each device answers at the base address the kernel gives it.

namespace {

constexpr int MAX_PPDEV = MAX_KERNEL_PARPORTS;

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
        std::printf("Cannot open %s (%s): %s; it reads as absent.\n", dev, std::strerror(err),
                    open_advice(err));
        return;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        int err = errno;
        std::printf("Cannot claim %s (%s): %s; it reads as absent.\n", dev, std::strerror(err),
                    open_advice(err));
        close(fd);
        return;
    }
    int forward = 0; // the data lines drive the instrument
    (void)ioctl(fd, PPDATADIR, &forward);
    ports[port_count++] = {base, fd};
}

void ppdev_close() {
    for (int i = 0; i < port_count; ++i) {
        (void)ioctl(ports[i].fd, PPRELEASE);
        close(ports[i].fd);
    }
    port_count = 0;
}

// Opens every /dev/parportN that the kernel lists.
void ppdev_open() {
    ppdev_close();
    KernelParport listed[MAX_KERNEL_PARPORTS];
    const int count = kernel_parports(listed, MAX_KERNEL_PARPORTS);
    if (count < 0) {
        std::printf("No printer port is known to the kernel (%s is missing): load the "
                    "parport_pc and ppdev modules; the port reads as absent.\n",
                    KERNEL_PARPORT_LIST);
        return;
    }
    for (int i = 0; i < count; i++) {
        if (listed[i].base <= 0) {
            std::printf("No base address for /dev/parport%d; it reads as absent.\n",
                        listed[i].number);
            continue;
        }
        open_device(listed[i].number, listed[i].base);
    }
    if (count == 0)
        std::printf("No printer port is known to the kernel: load the parport_pc "
                    "and ppdev modules; the port reads as absent.\n");
}

const PortBackend ppdev_backend = {ppdev_read, ppdev_write};

} // namespace

const PortDriver port_ppdev_driver = {
    .name = "ppdev",
    .open = ppdev_open,
    .close = ppdev_close,
    .backend = &ppdev_backend,
};
