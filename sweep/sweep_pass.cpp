#include "sweep/sweep_pass.h"

#include <algorithm>
#include <cstdio>

#include "display/graticule.h"
#include "display/keyboard.h"
#include "hw/frequency.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"

bool (*view_key_handler)() = nullptr;
bool (*remote_handler)() = nullptr;
void (*unmeasured_pass_handler)() = nullptr;

namespace {

constexpr int SETTLE_READS = 10;
// A PLL takes longer to lock after the jump back to the start.
constexpr int PLL_SETTLE_READS = 100;

SweepPass pass;

const PassObserver *observers = nullptr;
int observer_count = 0;

// The hooks of the sweep call under way, without the empty ones and, with classic=1, the
// additions': at a point one call each.
using PointHook = void (*)(const SweepPass &, int, bool);
using PassHook = void (*)(const SweepPass &);
PointHook point_hooks[MAX_PASS_OBSERVERS];
int point_hook_count = 0;
PassHook end_hooks[MAX_PASS_OBSERVERS];
int end_hook_count = 0;

const PassTransform *transforms = nullptr;
int transform_count = 0;
// The transformations of the sweep call under way: none with classic=1.
int transforms_in_force = 0;

void take_settings(PassSettings *s) {
    // Both are TITLE_BUF long: the precision tells the compiler so.
    std::snprintf(s->title, sizeof s->title, "%.*s", TITLE_BUF - 1, settings.title);
    s->logsweep = settings.logsweep;
    s->center = settings.center;
    s->decades = settings.decades;
    s->span = settings.span;
    s->ADC_mode = settings.ADC_mode;
    s->linear = settings.linear;
    s->refline = settings.refline;
    s->dBperdiv = settings.dBperdiv;
    s->ext_atten = settings.ext_atten;
    s->ext_mult = settings.ext_mult;
    s->fofs = settings.fofs;
    s->f_if = settings.f_if;
    s->skip_points = settings.skip_points;
    s->wait_states = settings.wait_states;
    s->do_sinx = settings.do_sinx;
    s->do_gencorr = settings.do_gencorr;
    s->emphasis_dB = settings.do_emphasis ? settings.emphasis_dB : 0.0;
}

void tell_point(int i, bool measured) {
    for (int k = 0; k < point_hook_count; k++)
        point_hooks[k](pass, i, measured);
}

// Sets the generator to freq and throws away the readings that let it and the detector
// settle after the jump back to the start of a pass.
void settle_generator(double freq) {
    set_freq(DDS_freq(freq));
    const int reads = hw_settings.do_PLL ? PLL_SETTLE_READS : SETTLE_READS;
    for (int n = 0; n < reads; n++)
        read_level(LogDet_freq(freq));
}

double next_frequency(const SweepGrid &grid, double freq) {
    return grid.log ? freq * grid.step : freq + grid.step;
}

// The minimum mode's level at measured point i: its first pass only records, later passes
// show the lower of the first pass's reading and this one.
int minimum_level(int i, int reading) {
    if (pass.scan_no == 0) {
        pass.first_scan[i] = reading;
        return pass.sum_scan[i];
    }
    pass.sum_scan[i] = std::min(pass.first_scan[i], reading);
    return pass.sum_scan[i];
}

// A measured point inside the band: the level it shows and its row; returns the level,
// which the skipped points after it hold, and its reading before the transformations in
// raw. Inline: it runs at every point.
inline int take_level(bool minimum, int i, int reading, double *raw) {
    int level = minimum ? minimum_level(i, reading) : reading;
    *raw = level / HUNDREDTHS;
    if (!pass.records_only) {
        pass.raw_r[i] = *raw;
        for (int k = 0; k < transforms_in_force; k++)
            level = transforms[k].level(pass, i, level);
        pass.trace_r[i] = level / HUNDREDTHS;
    }
    pass.rows[i] = l2y(level);
    return level;
}

} // namespace

const SweepPass &sweep_pass() {
    return pass;
}

void lay_out_pass(SweepPass *p, const SweepGrid &grid, int points) {
    p->grid = grid;
    p->points = sweep_point_count(points);
    double f = grid.start;
    for (int k = 0; k < SWEEP_POINTS; k++) {
        p->grid_f[k] = f;
        f = next_frequency(grid, f);
    }
    take_settings(&p->settings);
}

void observe_passes(const PassObserver *list, int count) {
    observers = list;
    observer_count = std::clamp(count, 0, MAX_PASS_OBSERVERS);
}

void transform_passes(const PassTransform *list, int count) {
    transforms = list;
    transform_count = std::clamp(count, 0, MAX_PASS_TRANSFORMS);
}

bool pass_interrupted() {
    if (remote_handler != nullptr && remote_handler()) return true;
    if (!kbhit()) return false;
    return view_key_handler == nullptr || !view_key_handler();
}

int sweep_point_count(int points) {
    return std::clamp(points, 1, SWEEP_POINTS);
}

bool out_of_band(double freq) {
    return freq > settings.fbreak_hi || freq < settings.fbreak_lo;
}

void begin_sweep(const SweepRule &rule, const SweepGrid &grid, int points) {
    lay_out_pass(&pass, grid, points);
    pass.scan_no = 0;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        pass.first_scan[p] = NO_LEVEL;
        pass.sum_scan[p] = NO_LEVEL;
        if (rule.starts_unmeasured) {
            pass.trace_r[p] = NOT_MEASURED;
            pass.raw_r[p] = NOT_MEASURED;
        }
    }
    transforms_in_force = settings.classic ? 0 : transform_count;
    clear_labels();
    point_hook_count = 0;
    end_hook_count = 0;
    for (int k = 0; k < observer_count; k++) {
        const PassObserver &o = observers[k];
        if (o.addition && settings.classic) continue;
        if (o.point_done != nullptr) point_hooks[point_hook_count++] = o.point_done;
        if (o.pass_ended != nullptr) end_hooks[end_hook_count++] = o.pass_ended;
        if (o.sweep_begun != nullptr) o.sweep_begun(pass);
    }
}

bool run_pass(const SweepRule &rule, const SweepGrid &grid, int points) {
    points = sweep_point_count(points);
    const bool minimum = rule.minimum_mode && hw_settings.track_offset_alternate;
    pass.records_only = minimum && pass.scan_no == 0;
    const bool held_written = rule.holds_from_first_pass || pass.scan_no != 0;
    double freq = grid.start;
    settle_generator(freq);
    rule.rebuild_column(0, freq);
    pass.trace_f[0] = freq;
    pass.prev_x = 0;

    // The last measured level inside the band, held over the skipped points after it, and
    // the reading it came from.
    int held = NO_LEVEL;
    double held_raw = NO_LEVEL / HUNDREDTHS;
    const bool first_measured = rule.first_point_read || !out_of_band(freq);
    if (first_measured) {
        held = take_level(minimum, 0, read_level(LogDet_freq(freq)), &held_raw);
    } else {
        pass.trace_r[0] = NOT_MEASURED;
        pass.raw_r[0] = NOT_MEASURED;
        pass.rows[0] = NO_ROW;
    }
    tell_point(0, first_measured);

    bool complete = true;
    for (int i = 1; i < points; i++) {
        // The last point is always measured.
        for (int skip = 0; skip < settings.skip_points && i < points - 1; skip++, i++) {
            freq = next_frequency(grid, freq);
            rule.rebuild_column(i, freq);
            if (held_written) {
                pass.trace_f[i] = freq;
                pass.trace_r[i] = held / HUNDREDTHS;
                pass.raw_r[i] = held_raw;
            }
            tell_point(i, false);
        }
        freq = next_frequency(grid, freq);
        set_freq(DDS_freq(freq));
        rule.rebuild_column(i, freq);
        pass.trace_f[i] = freq;
        const bool outside = out_of_band(freq);
        const int reading =
            !outside || rule.reads_out_of_band ? read_level(LogDet_freq(freq)) : NO_LEVEL;
        if (outside) {
            // The reading is dropped and the trace breaks off here.
            pass.trace_r[i] = OUT_OF_BAND;
            pass.raw_r[i] = OUT_OF_BAND;
            pass.rows[i] = NO_ROW;
        } else {
            held = take_level(minimum, i, reading, &held_raw);
        }
        tell_point(i, true);
        pass.prev_x = i;
        if (pass_interrupted()) {
            complete = false;
            break;
        }
    }

    pass.scan_no++;
    pass.complete = complete;
    for (int k = 0; k < end_hook_count; k++)
        end_hooks[k](pass);
    end_of_pass(complete);
    return complete;
}
