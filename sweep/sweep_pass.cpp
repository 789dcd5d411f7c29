#include "sweep/sweep_pass.h"

#include <algorithm>
#include <cstdio>

#include "display/graticule.h"
#include "display/keyboard.h"
#include "hw/adc.h"
#include "hw/frequency.h"
#include "hw/port.h"
#include "measure/level.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "sweep/pass_normalize.h"

bool (*view_key_handler)() = nullptr;
bool (*remote_handler)() = nullptr;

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
    s->filter_analysis = settings.classic ? FILTER_OFF : settings.filter_analysis;
}

void tell_point(int i, bool measured) {
    for (int k = 0; k < point_hook_count; k++)
        point_hooks[k](pass, i, measured);
}

// Sets the generator to freq and throws away the readings that let it and the detector
// settle after the jump back to the start of a pass (their accesses join the batch).
void settle_generator(double freq) {
    set_freq(DDS_freq(freq));
    const int reads = hw_settings.do_PLL ? PLL_SETTLE_READS : SETTLE_READS;
    LevelReading thrown_away;
    for (int n = 0; n < reads; n++)
        start_level(LogDet_freq(freq), &thrown_away);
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

// A measured point whose accesses are under way: what its turn needs once its batch is
// back. The skipped points before it are told in its turn.
struct PlannedPoint {
    int first_skipped; // the skipped points before it run from here to the point itself
    bool read;         // its level was read
    bool outside;      // outside the band: its reading is dropped
    LevelReading reading;
};
PlannedPoint planned[SWEEP_POINTS];
double planned_f[SWEEP_POINTS]; // every planned point's frequency, as the sweep steps it

// The pass under way: what the planning of its batches and the telling of their points
// carry from one batch to the next.
struct PassRun {
    const SweepRule *rule;
    const SweepGrid *grid;
    int points;
    bool minimum, held_written, first_measured;
    int next;     // the next point to plan
    double freq;  // the frequency of the point planned last
    int measured; // the measured points planned so far
    int told;     // the measured points told so far
    // The last measured level inside the band, held over the skipped points after it, and
    // the reading it came from.
    int held;
    double held_raw;
};

// Plans the measured point after the ones planned so far (and the skipped points before
// it) and starts its accesses.
void plan_point(PassRun *run) {
    const SweepRule &rule = *run->rule;
    int i = run->next;
    if (i == 0) {
        PlannedPoint &first = planned[0];
        planned_f[0] = run->freq;
        settle_generator(run->freq);
        first.first_skipped = 0;
        first.read = run->first_measured;
        first.outside = false;
        if (first.read) start_level(LogDet_freq(run->freq), &first.reading);
        run->next = 1;
        return;
    }
    const int first_skipped = i;
    // The last point is always measured.
    for (int skip = 0; skip < settings.skip_points && i < run->points - 1; skip++, i++) {
        run->freq = next_frequency(*run->grid, run->freq);
        planned_f[i] = run->freq;
    }
    run->freq = next_frequency(*run->grid, run->freq);
    planned_f[i] = run->freq;
    set_freq(DDS_freq(run->freq));
    PlannedPoint &p = planned[i];
    p.first_skipped = first_skipped;
    p.outside = out_of_band(run->freq);
    p.read = !p.outside || rule.reads_out_of_band;
    if (p.read) start_level(LogDet_freq(run->freq), &p.reading);
    run->next = i + 1;
}

// Tells the points up to the measured point i (the skipped ones before it first), whose
// batch is back.
void tell_planned(PassRun *run, int i) {
    const SweepRule &rule = *run->rule;
    const PlannedPoint &p = planned[i];
    if (i == 0) {
        rule.rebuild_column(0, planned_f[0]);
        pass.trace_f[0] = planned_f[0];
        pass.prev_x = 0;
        if (p.read) {
            run->held = take_level(run->minimum, 0, level_of(p.reading), &run->held_raw);
        } else {
            pass.trace_r[0] = NOT_MEASURED;
            pass.raw_r[0] = NOT_MEASURED;
            pass.rows[0] = NO_ROW;
        }
        tell_point(0, p.read);
        return;
    }
    for (int k = p.first_skipped; k < i; k++) {
        rule.rebuild_column(k, planned_f[k]);
        if (run->held_written) {
            pass.trace_f[k] = planned_f[k];
            pass.trace_r[k] = run->held / HUNDREDTHS;
            pass.raw_r[k] = run->held_raw;
        }
        tell_point(k, false);
    }
    rule.rebuild_column(i, planned_f[i]);
    pass.trace_f[i] = planned_f[i];
    const int reading = p.read ? level_of(p.reading) : NO_LEVEL;
    if (p.outside) {
        // The reading is dropped and the trace breaks off here.
        pass.trace_r[i] = OUT_OF_BAND;
        pass.raw_r[i] = OUT_OF_BAND;
        pass.rows[i] = NO_ROW;
    } else {
        run->held = take_level(run->minimum, i, reading, &run->held_raw);
    }
    tell_point(i, true);
    pass.prev_x = i;
}

// The measured points in the order they were planned, and the batches under way, oldest
// first, each as the count of measured points planned up to its end.
int measured_order[SWEEP_POINTS];
constexpr int MAX_BATCHES_OUT = 2;
// A point's reads stay kept until it is told: the batches in flight, each with the point
// that took it past its reads, fit in what the port keeps.
constexpr PortTicket MAX_POINT_READS = (MAX_WAIT_STATES + 1) * ADC_BITS;
static_assert(MAX_BATCHES_OUT * (PORT_BATCH_READS + MAX_POINT_READS) <= PORT_READ_VALUES);
int batch_ends[MAX_BATCHES_OUT];
int batch_first = 0, batch_count = 0;

// Plans the next batch's points and hands them over.
void start_batch(PassRun *run) {
    const int per_batch = std::max(1, port_batch_points());
    const PortTicket first = port_next_ticket;
    for (int n = 0; n < per_batch && run->next < run->points; n++) {
        plan_point(run);
        measured_order[run->measured++] = run->next - 1;
        if (port_next_ticket - first >= PORT_BATCH_READS) break;
    }
    port_submit();
    batch_ends[(batch_first + batch_count) % MAX_BATCHES_OUT] = run->measured;
    ++batch_count;
}

// Waits for the oldest batch under way and tells its points. False when the port failed:
// its points are not told, since they hold no readings.
bool finish_batch(PassRun *run) {
    const int end = batch_ends[batch_first];
    batch_first = (batch_first + 1) % MAX_BATCHES_OUT;
    --batch_count;
    if (!port_collect()) return false;
    for (; run->told < end; run->told++)
        tell_planned(run, measured_order[run->told]);
    return true;
}

// Waits for the batches still under way, whose points are not told.
void drop_batches() {
    while (batch_count > 0) {
        batch_first = (batch_first + 1) % MAX_BATCHES_OUT;
        --batch_count;
        port_collect();
    }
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
    // Known before any observer is told, so that each reads the pass in its unit.
    p->settings.normalize = normalize_memory_for(p->grid_f);
    p->settings.normalize_serial = normalize_serial_of(p->settings.normalize);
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
    if (port_lost()) return true;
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
    PassRun run{};
    run.rule = &rule;
    run.grid = &grid;
    run.points = sweep_point_count(points);
    run.minimum = rule.minimum_mode && hw_settings.track_offset_alternate;
    pass.records_only = run.minimum && pass.scan_no == 0;
    run.held_written = rule.holds_from_first_pass || pass.scan_no != 0;
    run.freq = grid.start;
    run.first_measured = rule.first_point_read || !out_of_band(run.freq);
    run.held = NO_LEVEL;
    run.held_raw = NO_LEVEL / HUNDREDTHS;
    batch_first = 0;
    batch_count = 0;

    // The batches stream: the next ones are handed over before the oldest is back, and a
    // key is looked for once a batch's points are told (never after point 0 alone).
    const int ahead = std::clamp(port_batches_ahead(), 0, MAX_BATCHES_OUT - 1);
    bool complete = true;
    while (run.told < run.measured || run.next < run.points) {
        while (run.next < run.points && batch_count <= ahead)
            start_batch(&run);
        if (!finish_batch(&run)) {
            complete = false;
            break;
        }
        if (measured_order[run.told - 1] > 0 && pass_interrupted()) {
            complete = false;
            break;
        }
    }
    drop_batches();

    pass.scan_no++;
    pass.complete = complete;
    for (int k = 0; k < end_hook_count; k++)
        end_hooks[k](pass);
    end_of_pass(complete);
    return complete;
}
