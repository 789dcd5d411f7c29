// The printer ports the kernel lists: /proc/sys/dev/parport/parportN/base-addr gives each
// one's base I/O address (its first number; the second is the upper range of an ECP port).
#pragma once

constexpr int MAX_KERNEL_PARPORTS = 8;
constexpr const char *KERNEL_PARPORT_LIST = "/proc/sys/dev/parport";

struct KernelParport {
    int number; // N of /dev/parportN
    int base;   // -1 when its base-addr cannot be read
};

// Fills ports with the listed ports (at most max). Returns their number, or -1 when the
// folder of the list is missing (no parport driver loaded).
int kernel_parports(KernelParport *ports, int max);
// True when the kernel lists a printer port at base.
bool kernel_lists_parport_at(int base);
// Reads the list from dir instead of /proc/sys/dev/parport (nullptr: that folder again), for
// tests.
void kernel_parport_dir_use(const char *dir);
