/*
 * Puts the defaults in force before loading, so absent keys keep them.
 */
#include "setup/settings.h"

#include "setup/settings_catalogue.h"

int read_settings() {
    reset_settings();
    return load_settings();
}
