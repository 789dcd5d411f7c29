// The detector calibration reader on any file.
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "measure/det_cal.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "tests/settings_for_tests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    const std::string &path = fuzz::input_path("det.cal");
    if (!fuzz::write_input(path, data, size)) return 0;
    reset_settings();
    std::snprintf(settings_for_tests().det_cal_fname, PATH_BUF, "%s", path.c_str());
    if (init_det_cal() == 0) {
        // A table that loaded must convert every count at every frequency of its range.
        for (unsigned count : {0u, 1u, 400u, 20000u, 65535u})
            for (double f : {min_freq * 1000.0, max_freq * 1000.0, 0.0, 1e9})
                (void)det_level(count, f);
    }
    return 0;
}
