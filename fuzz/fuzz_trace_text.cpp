// The trace text file reader on any file.
#include "fuzz/fuzz_input.h"
#include "setup/settings_catalogue.h"
#include "sweep/trace_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A static initialiser runs once per process, so the console is redirected on the first input
    // only.
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    const std::string &path = fuzz::input_path("trace.txt");
    if (!fuzz::write_input(path, data, size)) return 0;
    // Keeps settings left by one input from affecting the next.
    reset_settings();
    (void)read_trace(0, path.c_str());
    return 0;
}
