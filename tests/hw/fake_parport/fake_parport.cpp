// A fake kernel printer port for whole-program runs: preloaded (LD_PRELOAD), it answers
// the ppdev calls on /dev/parportN and the kernel's list under /proc/sys/dev/parport from
// the instrument simulator, so the ppdev backend runs without a printer port.
//
// Environment:
//   TROLMER_FAKE_PARPORT_LIST   folder that stands for /proc/sys/dev/parport (parportN/
//                               base-addr files made by the test; missing = no driver)
//   TROLMER_FAKE_PARPORT_SETUP  setup file the simulator reads its sim_* keys from
//   TROLMER_FAKE_PARPORT_OPEN   errno name for which open of /dev/parportN fails (EACCES,
//                               ENOENT, ENODEV)
//   TROLMER_FAKE_PARPORT_CLAIM  errno name for which PPCLAIM fails (EBUSY, EACCES)
//
// As the kernel does: register accesses before PPCLAIM fail with EINVAL; a control write
// changes only the four output lines (strobe, auto feed, init, select in), the direction
// and interrupt bits stay as PPDATADIR and the driver set them; a control read gives only
// those four lines.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

#include "setup/setup_file.h"
#include "sim/simulator.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char *PROC_LIST = "/proc/sys/dev/parport";
constexpr const char *DEVICE_PREFIX = "/dev/parport";
constexpr int MAX_FAKE_FDS = 16;
constexpr unsigned char CONTROL_OUTPUTS = 0x0F; // strobe, auto feed, init, select in
constexpr unsigned char CONTROL_REVERSE = 0x20; // data lines read, not driven
constexpr int STATUS_OFFSET = 1;
constexpr int CONTROL_OFFSET = 2;

struct FakeFd {
    int fd = -1; // a real descriptor (of /dev/null) that stands for the device
    int base = 0;
    bool claimed = false;
    unsigned char control = 0;
};
FakeFd fakes[MAX_FAKE_FDS];
bool sim_started = false;

template <typename F> F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

int errno_named(const char *name) {
    if (name == nullptr) return 0;
    if (std::strcmp(name, "EACCES") == 0) return EACCES;
    if (std::strcmp(name, "EBUSY") == 0) return EBUSY;
    if (std::strcmp(name, "ENOENT") == 0) return ENOENT;
    if (std::strcmp(name, "ENODEV") == 0) return ENODEV;
    return EIO;
}

// The path with the kernel's list replaced by the test's folder, or path itself.
std::string listed_path(const char *path) {
    const char *list = env("TROLMER_FAKE_PARPORT_LIST");
    const size_t n = std::strlen(PROC_LIST);
    if (list == nullptr || path == nullptr || std::strncmp(path, PROC_LIST, n) != 0 ||
        (path[n] != '\0' && path[n] != '/'))
        return path != nullptr ? path : "";
    return std::string(list) + (path + n);
}

// N of "/dev/parportN", or -1.
int device_number(const char *path) {
    const size_t n = std::strlen(DEVICE_PREFIX);
    if (path == nullptr || std::strncmp(path, DEVICE_PREFIX, n) != 0) return -1;
    char *end = nullptr;
    const long number = std::strtol(path + n, &end, 10);
    return end != path + n && *end == '\0' && number >= 0 ? static_cast<int>(number) : -1;
}

// The base the list gives device number, or -1 when it lists none.
int listed_base(int number) {
    const std::string path = listed_path(
        (std::string(PROC_LIST) + "/parport" + std::to_string(number) + "/base-addr").c_str());
    FILE *f = real<FILE *(*)(const char *, const char *)>("fopen")(path.c_str(), "r");
    if (f == nullptr) return -1;
    int base = -1;
    if (std::fscanf(f, "%d", &base) != 1) base = -1;
    std::fclose(f);
    return base;
}

void start_sim() {
    if (sim_started) return;
    const char *setup = env("TROLMER_FAKE_PARPORT_SETUP");
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", setup != nullptr ? setup : "");
    sim_init();
    sim_started = true;
}

FakeFd *fake_of(int fd) {
    if (fd < 0) return nullptr;
    for (FakeFd &f : fakes)
        if (f.fd == fd) return &f;
    return nullptr;
}

int open_device(int number) {
    if (env("TROLMER_FAKE_PARPORT_LIST") == nullptr) return -2; // not faked: the real one
    const int base = listed_base(number);
    if (base <= 0) {
        errno = ENODEV;
        return -1;
    }
    if (const int err = errno_named(env("TROLMER_FAKE_PARPORT_OPEN"))) {
        errno = err;
        return -1;
    }
    for (FakeFd &f : fakes) {
        if (f.fd >= 0) continue;
        const int fd = real<int (*)(const char *, int, ...)>("open")("/dev/null", O_RDWR);
        if (fd < 0) return -1;
        f = FakeFd{fd, base, false, 0};
        start_sim();
        return fd;
    }
    errno = EMFILE;
    return -1;
}

int fail(int err) {
    errno = err;
    return -1;
}

int fake_ioctl(FakeFd &f, unsigned long request, void *arg) {
    auto *byte = static_cast<unsigned char *>(arg);
    switch (request) {
    case PPCLAIM:
        if (const int err = errno_named(env("TROLMER_FAKE_PARPORT_CLAIM"))) return fail(err);
        f.claimed = true;
        return 0;
    case PPRELEASE:
        if (!f.claimed) return fail(EINVAL);
        f.claimed = false;
        return 0;
    default:
        break;
    }
    if (!f.claimed) return fail(EINVAL); // the kernel: "claim the port first"
    switch (request) {
    case PPWDATA:
        sim_port_write(f.base, *byte);
        return 0;
    case PPRDATA:
        *byte = sim_port_read(f.base);
        return 0;
    case PPRSTATUS:
        *byte = sim_port_read(f.base + STATUS_OFFSET);
        return 0;
    case PPWCONTROL:
        f.control =
            static_cast<unsigned char>((f.control & ~CONTROL_OUTPUTS) | (*byte & CONTROL_OUTPUTS));
        sim_port_write(f.base + CONTROL_OFFSET, f.control);
        return 0;
    case PPRCONTROL:
        *byte = f.control & CONTROL_OUTPUTS;
        return 0;
    case PPDATADIR: {
        const int reverse = *static_cast<int *>(arg);
        f.control = static_cast<unsigned char>(reverse ? f.control | CONTROL_REVERSE
                                                       : f.control & ~CONTROL_REVERSE);
        sim_port_write(f.base + CONTROL_OFFSET, f.control);
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

} // namespace

EXPORT int open(const char *path, int flags, ...) {
    const int number = device_number(path);
    if (number >= 0) {
        const int fd = open_device(number);
        if (fd != -2) return fd;
    }
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
    return real<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
    return open(path, flags, mode);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (FakeFd *f = fake_of(fd)) return fake_ioctl(*f, request, arg);
    return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}

EXPORT int close(int fd) {
    if (FakeFd *f = fake_of(fd)) *f = FakeFd{};
    return real<int (*)(int)>("close")(fd);
}

EXPORT DIR *opendir(const char *path) {
    return real<DIR *(*)(const char *)>("opendir")(listed_path(path).c_str());
}

EXPORT FILE *fopen(const char *path, const char *mode) {
    return real<FILE *(*)(const char *, const char *)>("fopen")(listed_path(path).c_str(), mode);
}

EXPORT FILE *fopen64(const char *path, const char *mode) {
    return fopen(path, mode);
}
