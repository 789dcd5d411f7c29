#include "display/params_header.h"

#include <cstdio>
#include <cstring>

#include "display/graphics.h"
#include "display/graticule.h"
#include "setup/settings.h"
#include "setup/text_limits.h"

namespace {

constexpr int FREQ_BUF = 30;
constexpr int LINE_BUF = 80;
constexpr int HEADER_LEFT = 4;       // left edge of the title and reference lines
constexpr int TITLE_ROW_GAP = 10;    // the user title row is one text height plus this
constexpr int REF_ROW_GAP = 5;       // the reference line ends this far above the graticule
constexpr double ADC_REF_DIVS = 4.0; // the ADC-mode reference sits four divisions up
constexpr double MV_PER_V = 1000.0;
constexpr const char *NORMALIZED_UNIT = "dB";

} // namespace

// The range is chosen before rounding, so 999.9999 kHz reads "1000.000 kHz". A value too
// large for the buffer shows its text cut to the buffer's 29 characters.
char *freq_s(double f) {
    static char buf[FREQ_BUF];
    if (f < 1)
        snprintf(buf, sizeof buf, "%10.1lf  Hz", f * 1000);
    else if (f >= 1000)
        snprintf(buf, sizeof buf, "%10.6lf MHz", f / 1000);
    else
        snprintf(buf, sizeof buf, "%10.3lf kHz", f);
    return buf;
}

void show_params() {
    char str1[LINE_BUF];
    char str2[LINE_BUF];
    const int th = textheight("W");
    const int ref_row = CRT_TOP - th - REF_ROW_GAP;
    const int title_row = th + TITLE_ROW_GAP;

    setcolor(LIGHTGRAY);
    snprintf(str1, sizeof str1, "%s", PROGRAM_TITLE);
    const int title_start_x = CRT_RIGHT - textwidth(str1);
    outtextxy(title_start_x, ref_row, str1);

    snprintf(str1, sizeof str1, "CENTER: %10s", freq_s(settings.center));
    if (settings.logsweep)
        snprintf(str2, sizeof str2, "       LogSPAN:%5.2lf decades", settings.decades);
    else
        snprintf(str2, sizeof str2, "     SPAN:%10s/div", freq_s(settings.span));
    const size_t used = strlen(str1);
    snprintf(str1 + used, sizeof str1 - used, "%s", str2);
    // Cleared to the screen's edge, not only as wide as the new text: a longer one before
    // it (a huge centre) would leave its end standing behind a shorter one.
    clear_box(CRT_LEFT, PARAM_ROW, getmaxx(), PARAM_ROW + th);
    setcolor(CYAN);
    outtextxy(CRT_LEFT, PARAM_ROW, str1);

    if (settings.ADC_mode) {
        snprintf(str1, sizeof str1, "REF:%6.3lfV  %5.0lf mV/div",
                 (ADC_REF_DIVS * settings.mVperdiv - settings.mVoffset) / MV_PER_V,
                 settings.mVperdiv);
        clear_box(HEADER_LEFT, ref_row, title_start_x - 1, ref_row + th);
        outtextxy(HEADER_LEFT, ref_row, str1);
    } else {
        // A normalised trace reads dB relative to its memory. The label ends within its
        // buffer: the precision tells the compiler so.
        const char *label =
            settings.normalize != 0 && !settings.classic ? NORMALIZED_UNIT : settings.ref_label;
        snprintf(str1, sizeof str1, "REF:%5.1lf%.*s", settings.refline, REF_LABEL_BUF - 1, label);
        clear_box(HEADER_LEFT, ref_row, title_start_x - 1, ref_row + th);
        outtextxy(HEADER_LEFT, ref_row, str1);
        // "XX" only measures the two-cell gap before the scale text.
        const int scale_x = HEADER_LEFT + textwidth(str1) + textwidth("XX");
        if (settings.linear)
            snprintf(str2, sizeof str2, "  linear  ");
        else
            snprintf(str2, sizeof str2, "%4.1lfdB/div", settings.dBperdiv);
        clear_box(scale_x, ref_row, scale_x + textwidth(str2), ref_row + th);
        outtextxy(scale_x, ref_row, str2);
    }

    clear_box(HEADER_LEFT, title_row, getmaxx(), title_row + th);
    setcolor(LIGHTGRAY);
    outtextxy(HEADER_LEFT, title_row, settings.title);
}
