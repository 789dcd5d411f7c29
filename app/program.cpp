#include "app/program.h"

#include <cstdio>

#include "app/commands.h"
#include "app/remote_state.h"
#include "app/scpi_server.h"
#include "app/startup.h"
#include "display/axis_values.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "hw/port.h"
#include "setup/exit_status.h"
#include "setup/settings.h"
#include "sweep/limit_mask.h"
#include "sweep/lin_sweep.h"
#include "sweep/log_sweep.h"
#include "sweep/markers.h"
#include "sweep/trace.h"

namespace {

constexpr int FREQUENCY_BUF = 40;

// The calling script's log says why the run failed: the worst margin and where.
void print_mask_failure() {
    const MaskVerdict v = mask_verdict();
    char f[FREQUENCY_BUF];
    frequency_text(f, sizeof f, v.worst_f);
    std::printf("Limit mask: FAIL, worst margin %+.2f dB at %s\n", v.worst_margin, f);
}

// The slice of a hold's wait between two looks at the keyboard.
constexpr int HOLD_SLICE_MS = 10;

// The remote clients hold the sweep after its pass: the sockets are served and the keys
// watched until a client restarts it or a key is typed.
void hold_for_remote() {
    while (remote_holding() && !kbhit())
        scpi_serve_wait(HOLD_SLICE_MS);
}

// The next command: a remote change restarts the sweep as a key's command does (the same
// guards and redraw), else a key is read and run.
int next_command() {
    if (!scpi_server_running()) return get_command();
    hold_for_remote();
    if (remote_take_restart()) return finish_command(0);
    const int quit = get_command();
    // A key's command is a change too: what waits for a complete pass waits for a new one.
    // It restarts the sweep, which takes any remote restart asked for meanwhile (one that
    // ended a pause).
    remote_changed(false);
    remote_take_restart();
    return quit;
}

} // namespace

int trolmer_main(int argc, char **argv) {
    // The console messages must appear in order, before the window opens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // From the first file the run opens (the key script, the setup file) a signal ends it
    // at once: an open or a read that waits (a pipe nobody writes) must not hold it.
    kb_starting(true);
    int status = kb_open();
    if (status != 0) return status;
    status = check_args(argc, argv);
    if (status != ARGS_GO_ON) return status;
    status = start_up();
    if (status != 0) {
        // The port log is complete on every path.
        port_close();
        return status;
    }

    int quit = 0;
    while (quit == 0) {
        if (settings.logsweep != 0)
            log_sweep(SWEEP_POINTS);
        else
            sweep(SWEEP_POINTS);
        // The readouts as the sweep left them, for whatever the command shows or writes.
        if (!settings.classic) draw_marker_readouts(false);
        // A port that failed ends the run as a closed window does: everything is saved.
        if (port_lost()) kb_request_quit();
        quit = next_command();
    }

    // A lost display ends the run like a closed window, a window that never came up like a
    // failed start; neither is a normal end.
    scpi_server_close();
    gr_close();
    const ScreenLoss loss = gr_screen_loss();
    if (loss != ScreenLoss::not_opened) write_settings();
    const bool port_failed = port_lost();
    port_close();
    if (loss != ScreenLoss::none) return EXIT_NO_SCREEN;
    if (port_failed) return EXIT_PORT_LOST;
    // A calling script learns whether its filter passed.
    if (kb_scripted() && mask_failed()) {
        print_mask_failure();
        return EXIT_MASK_FAILED;
    }
    return EXIT_NORMAL;
}
