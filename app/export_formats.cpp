/*
 * Finds the writer for an export in one table and completes the typed name on the way.
 */
#include "app/export_formats.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "display/bmp_dump.h"
#include "display/png_dump.h"
#include "setup/settings.h"
#include "sweep/csv_export.h"

namespace {

const ExportFormat formats[] = {
    {Export::screen, ".bmp", false, write_bmp_dump},
    {Export::screen, ".png", true, screendump_png},
    {Export::levels, ".csv", true, write_levels_csv},
};

bool ends_with(const char *name, const char *ending) {
    const size_t n = std::strlen(name), e = std::strlen(ending);
    // The length test keeps the pointer from starting before a shorter name.
    return n >= e && strcasecmp(name + n - e, ending) == 0;
}

} // namespace

const ExportFormat &export_format(Export kind, const char *typed, char *name, size_t size) {
    const ExportFormat *chosen = nullptr;
    for (const ExportFormat &f : formats) {
        if (f.kind != kind) continue;
        // The kind's first row fills name before any later row tests its ending.
        if (chosen == nullptr) {
            chosen = &f;
            std::snprintf(name, size, "%s%s", typed, std::strchr(typed, '.') ? "" : f.ending);
        } else if (!(f.added && settings.classic) && ends_with(name, f.ending)) {
            return f;
        }
    }
    // Each kind needs a row in formats, or chosen would still be null.
    return *chosen;
}
