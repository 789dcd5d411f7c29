// The settings loader on any setup file, as start-up runs it (no port, no window): every
// key read with its row's parser and rule, the derived settings, the text copies. What the
// rows promise must hold after any file: a number finite and within its row's limits (or,
// where a value outside is refused, still its default), a text ending inside its buffer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"

namespace {

double value_of(const Setting &row) {
    if (row.d != nullptr) return *row.d;
    if (row.i != nullptr) return *row.i;
    return static_cast<double>(*row.l);
}

[[noreturn]] void broken(const Setting &row, const char *what) {
    std::fprintf(stderr, "setting %s: %s\n", row.key != nullptr ? row.key : "(no key)", what);
    std::abort();
}

// Each row's value after a reset: the default an accept rule falls back on.
std::vector<double> row_defaults() {
    reset_settings();
    std::vector<double> values;
    for (size_t k = 0; k < settings_catalogue_size; k++) {
        const Setting &row = settings_catalogue[k];
        values.push_back(row.t != nullptr ? 0 : value_of(row));
    }
    return values;
}

void check(const Setting &row, double def) {
    if (row.t != nullptr) {
        if (strnlen(row.t, row.t_size) >= row.t_size) broken(row, "text runs past its buffer");
        return;
    }
    const double v = value_of(row);
    if (!std::isfinite(v)) broken(row, "not a finite number");
    const bool within = v >= row.lo && v <= row.hi;
    if (row.rule == Rule::clamp && !within) broken(row, "outside its limits");
    // A value outside is refused, and the one before (the default, in a fresh load) stays.
    if (row.rule == Rule::accept && !within && v != def)
        broken(row, "outside its limits, and not its default");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    static const std::vector<double> defaults = row_defaults();
    const std::string &path = fuzz::input_path("setup.set");
    if (!fuzz::write_input(path, data, size)) return 0;
    // What the command line leaves for the loader: the setup file, and no program folder
    // to look in for the files it names.
    std::snprintf(SET_FNAME, PATH_BUF, "%s", path.c_str());
    prefix[0] = '\0';
    demo = 0;
    // Every setting back to its default first, so that no input leaves anything to the next.
    // A fatal error stops the loading at its row; what was loaded until then holds as well.
    (void)read_settings();
    for (size_t k = 0; k < settings_catalogue_size; k++)
        check(settings_catalogue[k], defaults[k]);
    return 0;
}
