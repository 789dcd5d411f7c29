// The setup file reader on any file: the first byte picks a key of the catalogue, the rest
// is the setup file; the key's value is read from it and parsed as the row parses it.
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "setup/parsers.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    if (size == 0) return 0;
    const Setting &row = settings_catalogue[data[0] % settings_catalogue_size];
    if (row.key == nullptr) return 0;
    const std::string &path = fuzz::input_path("setup.set");
    if (!fuzz::write_input(path, data + 1, size - 1)) return 0;
    std::snprintf(SET_FNAME, PATH_BUF, "%s", path.c_str());
    char *value = get_set_string(row.key);
    double d = 0;
    int i = 0;
    long l = 0;
    read_i(&i, value);
    read_hex(&i, value);
    read_hexl(&l, value);
    (void)read_f(&d, value); // last: it may put a decimal point in place of a unit letter
    return 0;
}
