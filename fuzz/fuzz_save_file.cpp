// The binary trace save file reader on any file.
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/trace_files.h"
#include "tests/settings_for_tests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = fuzz::input_path("traces.sav");
    if (!fuzz::write_input(path, data, size)) return 0;
    // The reset comes before the file name is set, so the name survives it and no setting carries
    // over from the previous input.
    reset_settings();
    std::snprintf(settings_for_tests().savetrace_fname, PATH_BUF, "%s", path.c_str());
    read_traces();
    return 0;
}
