// What the build's cache holds, for tests that run the build's own tools (cmake, cpack).
#pragma once

#include <fstream>
#include <string>

// The value of key in the cache of the build directory (such as CMAKE_COMMAND), or "".
inline std::string build_cache_value(const std::string &key) {
    std::ifstream cache(TROLMER_BUILD_DIR "/CMakeCache.txt");
    const std::string start = key + ":INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(start, 0) == 0) return line.substr(start.size());
    return "";
}
