// Whole-program runs against the simulator: the program started in a folder of the test's
// own on its setup file and a key script, and the colour dumps it writes there.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test_files.h"

// The program run in dir on test.set there, with keys as its key script (keys.txt) and its
// console in out.txt, for two minutes at most: its exit status, -1 when it did not exit.
inline int run_program(const std::filesystem::path &dir, const std::string &keys) {
    write_file(dir / "keys.txt", keys);
    const std::string cmd = "cd '" + dir.string() + "' && TROLMER_KEYS=keys.txt timeout 120 '" +
                            TROLMER_BIN + "' test.set >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same on the setup file given, written first.
inline int run_program(const std::filesystem::path &dir, const std::string &setup,
                       const std::string &keys) {
    write_file(dir / "test.set", setup);
    return run_program(dir, keys);
}

// A 4-bit colour dump of the whole 640 x 480 screen (color_bmp=1): its size in bytes, and
// the colour number of pixel (x, y).
constexpr size_t COLOUR_DUMP_BYTES = 153718;

inline int dump_colour(const std::string &bmp, int x, int y) {
    constexpr int HEIGHT = 480, HEADERS = 118, ROW_BYTES = 640 / 2;
    const auto b = static_cast<uint8_t>(bmp[HEADERS + (HEIGHT - 1 - y) * ROW_BYTES + x / 2]);
    return x % 2 == 0 ? b >> 4 : b & 0x0F;
}
