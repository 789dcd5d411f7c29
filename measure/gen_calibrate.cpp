/*
 * Builds the generator correction table by stepping through its frequencies with corrections
 * switched off, averaging three readings at each and storing their distance from the wanted level.
 */
#include "measure/gen_calibrate.h"

#include "hw/frequency.h"
#include "measure/gen_corr.h"
#include "measure/level.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"

namespace {

constexpr int READINGS_PER_POINT = 3;

} // namespace

void gen_calibrate(double zero_line) {
    // With the old table still applied, the new entries would record only what it left over.
    set_setting(&settings.do_gencorr, 0);
    set_setting(&settings.do_sinx, 0);
    const double step = (settings.gencorr_max_f - settings.gencorr_min_f) / GEN_CORR_LAST;
    const long ref = trunc_level(zero_line * HUNDREDTHS);
    clear_gen_corr();
    user_message("Initialising Generator correction table...", 0);
    for (int i = 0; i < GEN_CORR_ENTRIES; i++) {
        const double f = i * step + settings.gencorr_min_f;
        set_freq(DDS_freq(f));
        long sum = 0;
        for (int k = 0; k < READINGS_PER_POINT; k++) {
            sum += read_level(f);
            // The table takes thousands of readings: the window shows the message meanwhile.
            keep_screen_shown();
        }
        // With zero_line -10, ref is -1000; readings averaging -1012 store 12.
        gen_corr_table[i] = static_cast<int>(ref - sum / READINGS_PER_POINT);
    }
    set_setting(&settings.do_gencorr, 1);
    gencorr_loaded = 1;
    user_message("", 0);
}
