#include "sweep/pass_normalize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/params_header.h"
#include "measure/level.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace_levels.h"

static_assert(NORMALIZE_MEMORIES == TRACE_SLOTS);

namespace {

// The lowest level a normalised point shows: above the marks (NO_READING and below).
const int LOWEST_NORMALIZED = static_cast<int>(std::lround(NO_READING * HUNDREDTHS)) + 1;
// A reference level beyond any reading (hundredths of a dB), so that the difference stays
// far within an int whatever a levels file held.
constexpr double REFERENCE_LIMIT = 1e6;
constexpr int MESSAGE_BUF = 120;

// The memory of the sweep call under way (0: none) and its level at every point, in
// hundredths of a dB.
int memory_in_force = 0;
int reference[SWEEP_POINTS];
// The same for the last complete pass, in dB.
int kept_memory = 0;
double kept_reference[SWEEP_POINTS];

// The messages, in the order of NormalizeRefusal; each names the memory once, and one the
// count of memories after it.
constexpr const char *refusal_texts[] = {
    "Normalised to memory %d",
    "Normalize off: no memory %d, they are 1 to %d",
    "Normalize off: memory %d not applied,\nADC mode reads mV, not dB",
    "Normalize off: memory %d holds no levels",
    "Normalize off: memory %d holds mV (ADC mode)",
    "Normalize off: memory %d was measured\nat other frequencies",
};
static_assert(sizeof refusal_texts / sizeof refusal_texts[0] ==
              static_cast<size_t>(NormalizeRefusal::other_grid) + 1);

bool holds_a_level(const TraceLevels &t) {
    for (int p = 0; p < SWEEP_POINTS; p++)
        if (has_level(t, p)) return true;
    return false;
}

int hundredths(double level) {
    return static_cast<int>(
        std::lround(std::clamp(level * HUNDREDTHS, -REFERENCE_LIMIT, REFERENCE_LIMIT)));
}

// The reference at q, on the straight line from point a to point b.
int between(int a, int b, int q) {
    const double step = static_cast<double>(reference[b] - reference[a]) / (b - a);
    return reference[a] + static_cast<int>(std::lround(step * (q - a)));
}

// The reference from the memory's levels: a point without a level (skipped by the pass
// that stored it) takes the straight line between the points around it that have one,
// beyond the first or last of them the nearest. t holds at least one level.
void take_reference(const TraceLevels &t) {
    int before = -1;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        if (!has_level(t, p)) continue;
        reference[p] = hundredths(t.level[p]);
        for (int q = before + 1; q < p; q++)
            reference[q] = before < 0 ? reference[p] : between(before, p, q);
        before = p;
    }
    for (int q = before + 1; q < SWEEP_POINTS; q++)
        reference[q] = reference[before];
}

} // namespace

NormalizeRefusal normalize_refusal(int memory, const double *grid_f, bool adc_display) {
    if (memory < 1 || memory > TRACE_SLOTS) return NormalizeRefusal::out_of_range;
    if (adc_display) return NormalizeRefusal::adc_display;
    const TraceLevels &t = slot_levels[memory - 1];
    if (!t.valid || !holds_a_level(t)) return NormalizeRefusal::no_levels;
    if (t.adc) return NormalizeRefusal::adc_memory;
    if (!levels_on_grid(t, grid_f)) return NormalizeRefusal::other_grid;
    return NormalizeRefusal::none;
}

void normalize_refusal_text(char *out, size_t size, int memory, NormalizeRefusal why) {
    std::snprintf(out, size, refusal_texts[static_cast<int>(why)], memory, TRACE_SLOTS);
}

int normalize_memory_for(const double *grid_f) {
    const int memory = settings.normalize;
    if (settings.classic || memory == 0) return 0;
    return normalize_refusal(memory, grid_f, settings.ADC_mode != 0) == NormalizeRefusal::none
               ? memory
               : 0;
}

unsigned long normalize_serial_of(int memory) {
    return memory >= 1 && memory <= TRACE_SLOTS ? slot_levels[memory - 1].serial : 0;
}

int normalize_level(const SweepPass &, int i, int level) {
    if (memory_in_force == 0 || level < LOWEST_NORMALIZED) return level;
    return std::max(level - reference[i], LOWEST_NORMALIZED);
}

double normalize_offset(int p) {
    return memory_in_force != 0 ? reference[p] / HUNDREDTHS : 0.0;
}

double normalize_kept_offset(int p) {
    return kept_memory != 0 ? kept_reference[p] : 0.0;
}

void denormalize_levels(TraceLevels *t) {
    if (memory_in_force == 0) return;
    for (int p = 0; p < SWEEP_POINTS; p++)
        if (has_level(*t, p)) t->level[p] += normalize_offset(p);
}

void normalize_sweep_begun(const SweepPass &pass) {
    memory_in_force = pass.settings.normalize;
    if (memory_in_force != 0) {
        take_reference(slot_levels[memory_in_force - 1]);
        return;
    }
    if (settings.normalize == 0) return;
    char text[MESSAGE_BUF];
    normalize_refusal_text(
        text, sizeof text, settings.normalize,
        normalize_refusal(settings.normalize, pass.grid_f, settings.ADC_mode != 0));
    set_setting(&settings.normalize, 0);
    // The reference line's unit follows.
    show_params();
    report_error(text);
}

void normalize_pass_ended(const SweepPass &pass) {
    if (!pass.complete || pass.records_only) return;
    kept_memory = memory_in_force;
    for (int p = 0; p < SWEEP_POINTS; p++)
        kept_reference[p] = normalize_offset(p);
}
