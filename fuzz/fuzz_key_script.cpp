// The key script reader on any file, and the keys it delivers.
#include "display/key_provider.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    const std::string &path = fuzz::input_path("keys");
    if (!fuzz::write_input(path, data, size)) return 0;
    if (script_load(path.c_str()) != 0) return 0;
    for (;;) {
        script_keys.pass_ended(true);
        if (script_keys.take() == KEY_END) break;
    }
    return 0;
}
