// The remote control's parser on any input: lines cut at LF, message units at ';' outside
// strings, each header matched against every command's pattern and its parameters read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/scpi_commands.h"
#include "app/scpi_parser.h"

namespace {

const char *pattern_at(int row) {
    return scpi_commands[row].header;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const int rows = static_cast<int>(scpi_commands.size());
    size_t at = 0;
    while (at < size) {
        const char *lf = static_cast<const char *>(std::memchr(text + at, '\n', size - at));
        const size_t line_end = lf != nullptr ? static_cast<size_t>(lf - text) : size;
        ScpiPath path;
        size_t unit = at;
        while (unit < line_end) {
            bool open_quote = false;
            const size_t len = scpi_unit_length(text + unit, line_end - unit, &open_quote);
            ScpiUnit parsed;
            if (!open_quote) scpi_parse_unit(text + unit, len, rows, pattern_at, &path, &parsed);
            unit += len + 1;
        }
        at = line_end + 1;
    }
    return 0;
}
