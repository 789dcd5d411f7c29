// The export table: the name typed at a key chooses the writer of that key's kind, and a
// name without a dot gets the kind's default ending.
#include <gtest/gtest.h>

#include <string>

#include "app/export_formats.h"
#include "display/bmp_dump.h"
#include "display/png_dump.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/csv_export.h"
#include "tests/settings_for_tests.h"

namespace {

TEST(ExportFormats, TheNameChoosesAWriterOfItsKeysKind) {
    using Writer = bool (*)(const char *);
    struct {
        Export kind;
        const char *typed;
        int classic;
        const char *name;
        Writer write;
    } cases[] = {
        {Export::screen, "plot", 0, "plot.bmp", write_bmp_dump},
        {Export::screen, "plot.img", 0, "plot.img", write_bmp_dump},
        {Export::screen, "Shot.PNG", 0, "Shot.PNG", screendump_png},
        {Export::screen, "shot.png", 1, "shot.png", write_bmp_dump}, // no PNG with classic=1
        {Export::screen, "levels.csv", 0, "levels.csv", write_bmp_dump},
        {Export::levels, "levels", 0, "levels.csv", write_levels_csv},
        {Export::levels, "shot.png", 0, "shot.png", write_levels_csv},
    };
    for (const auto &c : cases) {
        reset_settings();
        settings_for_tests().classic = c.classic;
        char name[PATH_BUF];
        const ExportFormat &format = export_format(c.kind, c.typed, name, sizeof name);
        EXPECT_EQ(std::string(name), c.name) << c.typed;
        EXPECT_EQ(format.write, c.write) << c.typed;
    }
    reset_settings();
}

} // namespace
