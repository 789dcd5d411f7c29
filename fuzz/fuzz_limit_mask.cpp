// The limit mask reader on any file.
#include "fuzz/fuzz_input.h"
#include "setup/settings_catalogue.h"
#include "sweep/limit_mask_file.h"
#include "sweep/limit_segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    const std::string &path = fuzz::input_path("mask.msk");
    if (!fuzz::write_input(path, data, size)) return 0;
    reset_settings();
    static LimitMask mask; // too large for a worker's stack; the loader starts it afresh
    if (load_limit_mask(path.c_str(), &mask) == 0) {
        double upper, lower;
        for (double f : {0.0, 455.0, 10700.0, 1e6}) {
            (void)limits_at(mask, f, &upper, &lower);
            (void)limit_line_at(mask, LimitKind::lower, f, &lower, &upper);
        }
    }
    return 0;
}
