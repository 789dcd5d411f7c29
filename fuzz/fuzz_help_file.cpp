// The help file reader on any file: the help page shown (and hidden again) with it. The help
// file is looked for in the current folder, so the target runs in a folder of its own
// (scripts/fuzz.sh makes one).
#include <cstdio>

#include "display/help_window.h"
#include "fuzz/fuzz_input.h"

namespace {

struct HelpFile {
    ~HelpFile() { std::remove(HELP_FNAME); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const HelpFile file;
    (void)file;
    if (!fuzz::write_input(HELP_FNAME, data, size)) return 0;
    help(nullptr, 0);
    help(nullptr, 0);
    return 0;
}
