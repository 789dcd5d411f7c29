// Reads a window picture taken with xwd back for the tests: 32 bits a pixel, as a virtual X
// server of 24-bit depth gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct XwdImage {
    std::string data;
    uint32_t width = 0, height = 0, bytes_per_line = 0, pixels_at = 0;
    bool lsb_first = false;

    static uint32_t be32(const std::string &d, size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 |
               static_cast<uint8_t>(d[at + 3]);
    }

    // False for anything but a whole 32-bit picture.
    bool read(const std::string &bytes) {
        data = bytes;
        if (data.size() < 100 || be32(data, 44) != 32) return false;
        width = be32(data, 16);
        height = be32(data, 20);
        lsb_first = be32(data, 28) == 0;
        bytes_per_line = be32(data, 48);
        pixels_at = be32(data, 0) + be32(data, 76) * 12; // the header, then the colour map
        return data.size() >= pixels_at + static_cast<size_t>(bytes_per_line) * height;
    }

    // The RGB of pixel (x, y), or 0xFFFFFFFF outside the picture.
    uint32_t rgb(uint32_t x, uint32_t y) const {
        if (x >= width || y >= height) return 0xFFFFFFFFu;
        const size_t at = pixels_at + static_cast<size_t>(y) * bytes_per_line + x * 4;
        const uint32_t v = lsb_first ? static_cast<uint8_t>(data[at]) |
                                           static_cast<uint8_t>(data[at + 1]) << 8 |
                                           static_cast<uint8_t>(data[at + 2]) << 16
                                     : be32(data, at);
        return v & 0xFFFFFF;
    }
};
