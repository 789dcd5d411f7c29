#include "app/pass_observers.h"

#include "app/remote_state.h"

#include "display/axis_values.h"
#include "display/bw_panel.h"
#include "display/status_line.h"
#include "setup/settings.h"
#include "sweep/csv_export.h"
#include "sweep/filter_analysis.h"
#include "sweep/limit_mask.h"
#include "sweep/markers.h"
#include "sweep/pass_average.h"
#include "sweep/pass_hold.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"

namespace {

// The observers of the screen's layer know nothing of the pass: they are given its parts.

void bw_pass_ended(const SweepPass &pass) {
    if (settings.do_BW) show_BW(pass.trace_f, pass.trace_r, SWEEP_POINTS);
}

void edges_sweep_begun(const SweepPass &pass) {
    draw_edge_frequencies(pass.grid, pass.points);
}

void status_sweep_begun(const SweepPass &) {
    status_reset_rate();
}

void status_at_pass_end(const SweepPass &pass) {
    status_pass_ended(pass.complete);
}

constexpr bool ADDITION = true;
constexpr bool CLASSIC = false;

// Told in this order: at a pass's end the panel is drawn before the stores take the pass,
// and the mask's verdict is in before the status line counts the pass.
constexpr PassObserver observers[] = {
    // Takes a complete pass's levels as they came into the next passes' mean first, so what
    // follows reads a count that holds the pass.
    {average_sweep_begun, nullptr, average_pass_ended, ADDITION},
    // Takes its reference before the stores and the memories' rows read it.
    {normalize_sweep_begun, nullptr, normalize_pass_ended, ADDITION},
    {nullptr, nullptr, bw_pass_ended, CLASSIC},
    {nullptr, trace_point_done, trace_pass_ended, CLASSIC},
    {levels_sweep_begun, nullptr, levels_pass_ended, CLASSIC},
    {nullptr, nullptr, csv_pass_ended, CLASSIC},
    // Checks itself whether it is drawn and checked (mask_active, off with classic=1).
    {mask_sweep_begun, mask_point_done, mask_pass_ended, CLASSIC},
    // Takes the complete pass's levels after the stores did, and draws after the live trace.
    {hold_sweep_begun, hold_point_done, hold_pass_ended, ADDITION},
    {nullptr, nullptr, filter_pass_ended, ADDITION},
    {edges_sweep_begun, nullptr, nullptr, ADDITION},
    {markers_sweep_begun, markers_point_done, markers_pass_ended, ADDITION},
    {status_sweep_begun, nullptr, status_at_pass_end, ADDITION},
    // After the levels: what waits for a complete pass reads the one kept.
    {nullptr, nullptr, remote_pass_ended, ADDITION},
};
constexpr int observer_count = static_cast<int>(sizeof observers / sizeof observers[0]);
static_assert(observer_count <= MAX_PASS_OBSERVERS);

// Run in this order at each measured point, each on what the one before returned: a
// normalised trace is the mean less the memory.
constexpr PassTransform transforms[] = {{average_level}, {normalize_level}};
constexpr int transform_count = static_cast<int>(sizeof transforms / sizeof transforms[0]);
static_assert(transform_count <= MAX_PASS_TRANSFORMS);

} // namespace

void install_pass_observers() {
    observe_passes(observers, observer_count);
    transform_passes(transforms, transform_count);
}
