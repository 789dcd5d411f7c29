#include "setup/setting_keys.h"

#include <cstdio>

#include "setup/parsers.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"

void load_i(const char *key, int *target) {
    read_i(target, get_set_string(key));
}

void load_hexl(const char *key, long *target) {
    read_hexl(target, get_set_string(key));
}

void load_f(const char *key, double *target) {
    // read_f changes the text it reads; the lookup's buffer is ours until the next lookup.
    read_f(target, get_set_string(key));
}

bool load_port_address(const char *key, int *target) {
    unsigned v = 0;
    if (std::sscanf(get_set_string(key), "%x", &v) != 1 || v < 1 || v > MAX_PORT_BASE) return false;
    *target = static_cast<int>(v);
    return true;
}
