// The generator correction reader on any file.
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "measure/gen_corr.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "tests/settings_for_tests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    const std::string &path = fuzz::input_path("gen.zer");
    if (!fuzz::write_input(path, data, size)) return 0;
    // Must precede the assignments below, which a reset would undo.
    reset_settings();
    settings_for_tests().do_gencorr = 1;
    std::snprintf(settings_for_tests().gen_cal_fname, PATH_BUF, "%s", path.c_str());
    init_gen_corr();
    // Asks at both ends of the correction range and at 0 and 1e12, whether or not the file loaded,
    // as init_gen_corr's outcome is not looked at.
    for (double f : {settings.gencorr_min_f, settings.gencorr_max_f, 0.0, 1e12})
        (void)gen_correct(f);
    return 0;
}
