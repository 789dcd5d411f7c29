// The reader of the trace levels beside the save file, on any file.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "setup/settings_catalogue.h"
#include "sweep/trace_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    // The companion file is the save file's name with its extension added.
    const std::string &save = fuzz::input_path("traces.sav");
    const std::string levels = save + LEVELS_EXT;
    if (!fuzz::write_input(levels, data, size)) return 0;
    reset_settings();
    // The checksum the input names is taken from its own text where it has one, so the
    // fuzzer also reaches the slots behind it.
    (void)read_levels_file(save.c_str(), 0);
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t at = text.find("save_checksum ");
    if (at != std::string::npos) {
        const unsigned long long sum = std::strtoull(text.c_str() + at + 14, nullptr, 16);
        (void)read_levels_file(save.c_str(), sum);
    }
    std::remove(levels.c_str());
    return 0;
}
