// The letter commands: most prompt for a value, take it into their setting by the rules
// of the settings catalogue and, for some settings, rewrite the setup file at once.
#include <cerrno>
#include <cstdio>

#include "app/commands.h"
#include "app/export_formats.h"
#include "display/bmp_dump.h"
#include "display/bw_panel.h"
#include "display/keyboard.h"
#include "measure/gen_calibrate.h"
#include "measure/gen_corr.h"
#include "setup/parsers.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"

namespace {

constexpr double TOP_OFFSET_DIVS = 4.0; // divisions from the centre line to the top edge

// The typed value goes into the command's setting by its catalogue row. Every setting a
// command names has its row; a member without one would take nothing.
void take_setting(const Command &c, const char *text) {
    const Setting *row = setting_of(c.setting);
    if (row != nullptr) enter_setting(*row, text);
}

} // namespace

int setting_command(const Command &c, int, const char *text) {
    take_setting(c, text);
    return 0;
}

int emphasis_command(const Command &c, int, const char *text) {
    take_setting(c, text);
    set_setting(&settings.do_emphasis, settings.emphasis_dB != 0 ? 1 : 0);
    return 0;
}

int gain_command(const Command &c, int, const char *text) {
    // The top edge of the display keeps its level while the gain changes.
    const double top = TOP_OFFSET_DIVS * settings.mVperdiv - settings.mVoffset;
    take_setting(c, text);
    set_setting_as_is(&settings.mVoffset, TOP_OFFSET_DIVS * settings.mVperdiv - top);
    return 0;
}

int zero_line_command(const Command &, int, const char *text) {
    // A copy, because read_f rewrites the unit letter.
    char copy[PROMPT_LINE_BUF];
    std::snprintf(copy, sizeof copy, "%s", text);
    double level = 0;
    if (settings.gencorr_disable || !read_f(&level, copy)) return 0;
    gen_calibrate(level);
    // Recorded only when the table was kept: the next start would otherwise switch on a
    // correction it cannot load.
    if (write_gen_lookup() == 0) update_set_string("do_gencorr", "1");
    return 0;
}

int hardcopy_command(const Command &, int, const char *name) {
    if (name[0] == 0) return 0;
    const ExportFormat &format = export_format(Export::screen, name, bmp_fname, sizeof bmp_fname);
    if (!format.write(bmp_fname)) report_hardcopy_failure(bmp_fname, errno);
    return 0;
}

int bw_command(const Command &, int, const char *) {
    if (settings.do_BW || settings.ADC_mode) {
        set_setting(&settings.do_BW, 0);
    } else {
        set_setting(&settings.do_BW, 1);
        clear_BW();
    }
    return 0;
}

int adc_mode_command(const Command &, int, const char *) {
    set_setting(&settings.ADC_mode, settings.ADC_mode ? 0 : 1);
    if (settings.ADC_mode) set_setting(&settings.do_BW, 0);
    return 0;
}
