#include "app/remote_state.h"

#include "sweep/sweep_pass.h"

namespace {

// Complete passes since the start.
long last_pass_serial = 0;
bool restart_asked = false;
bool continuous = true;
// Passes kept up to the last change: the next one kept completes the operation.
long change_mark = 0;
// Passes kept when the sweep last began to run under a hold: it holds once one more is.
long hold_mark = 0;
bool sweeping = false;
bool prompt_open = false;

} // namespace

void remote_pass_ended(const SweepPass &pass) {
    if (pass.complete) ++last_pass_serial;
}

void remote_unmeasured_pass() {
    ++last_pass_serial;
}

void remote_changed(bool restart) {
    change_mark = last_pass_serial;
    hold_mark = last_pass_serial;
    if (restart) restart_asked = true;
}

long remote_operation_mark() {
    return change_mark;
}

bool remote_operation_complete(long mark) {
    return last_pass_serial > mark;
}

long remote_passes_kept() {
    return last_pass_serial;
}

void remote_initiate() {
    remote_changed(true);
}

void remote_abort() {
    if (continuous) {
        remote_changed(true);
        return;
    }
    // Held at once, with the last pass kept counting as done.
    change_mark = last_pass_serial - 1;
    hold_mark = last_pass_serial - 1;
}

void remote_set_continuous(bool on) {
    if (on && !continuous) restart_asked = true;
    continuous = on;
    hold_mark = last_pass_serial;
}

bool remote_continuous() {
    return continuous;
}

bool remote_ends_pass() {
    return restart_asked || remote_holding();
}

bool remote_take_restart() {
    const bool asked = restart_asked;
    restart_asked = false;
    return asked;
}

bool remote_restart_pending() {
    return restart_asked;
}

bool remote_holding() {
    return !continuous && !restart_asked && last_pass_serial > hold_mark;
}

void remote_reset() {
    continuous = true;
    remote_changed(true);
}

void remote_set_sweeping(bool on) {
    sweeping = on;
}

bool remote_sweeping() {
    return sweeping;
}

void remote_set_prompt(bool open) {
    prompt_open = open;
}

bool remote_prompt_open() {
    return prompt_open;
}
