// The setup file rewrite on any file: the first input line is the key and the value, the
// rest the setup file.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "setup/setup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const char *nl = static_cast<const char *>(std::memchr(text, '\n', size));
    if (nl == nullptr) return 0;
    const std::string first(text, static_cast<size_t>(nl - text));
    const size_t eq = first.find('=');
    if (eq == std::string::npos || eq == 0 || first.find('\0') != std::string::npos) return 0;
    const std::string key = first.substr(0, eq), value = first.substr(eq + 1);
    const std::string &path = fuzz::input_path("rewrite.set");
    const size_t rest = size - static_cast<size_t>(nl + 1 - text);
    if (!fuzz::write_input(path, reinterpret_cast<const uint8_t *>(nl + 1), rest)) return 0;
    std::snprintf(SET_FNAME, PATH_BUF, "%s", path.c_str());
    demo = 0;
    update_set_string(key.c_str(), value.c_str());
    (void)get_set_string(key.c_str());
    return 0;
}
