// What every fuzz target shares: the input written to a file of its own, as the readers
// take their input from named files, and the console quietened, since the readers report
// on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace fuzz {

// A path of this process's own (workers started with -jobs run side by side), in memory
// where the system has a folder for that.
inline std::string own_path(const char *name) {
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/trolmer_fuzz_" + std::to_string(getpid()) + "_" + name;
}

// A file of this process for the input; it goes when the process ends.
struct InputFile {
    std::string path;
    explicit InputFile(const char *name) : path(own_path(name)) {}
    ~InputFile() { std::remove(path.c_str()); }
};

inline const std::string &input_path(const char *name) {
    static const InputFile file(name);
    return file.path;
}

// Writes the input to the file; false when it cannot be written (the run is then skipped).
inline bool write_input(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

// The readers print progress and errors on the console: thousands of runs a second would
// drown the fuzzer's own lines.
inline void quieten_console() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return;
}

} // namespace fuzz
