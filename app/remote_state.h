// What the remote clients ask of the sweep, between them and the main loop: a restart
// after a change (as a key's command restarts it), a hold after a complete pass
// (INITiate:CONTinuous OFF), and the operation-complete mark that *OPC? and *WAI wait for;
// and what the clients are told of the program: whether a pass is under way, whether the
// local user is at a prompt.
#pragma once

struct SweepPass;

// The pass observer's end of a pass: a complete one counts for what waits for one (after
// the levels have kept it, so a query answered then reads it).
void remote_pass_ended(const SweepPass &pass);
// A pass with nothing to measure ended (a logarithmic sweep without a positive centre): it
// counts as a complete one.
void remote_unmeasured_pass();

// A change was made (remotely, or by a key's command): the pass under way ends, and an
// operation is complete once a pass begun after it has ended. restart says whether the
// main loop is to restart the sweep for it (a key's command restarts it anyway).
void remote_changed(bool restart);
// The mark an operation asked for now waits for; complete once a later pass is kept.
long remote_operation_mark();
bool remote_operation_complete(long mark);
// The complete passes since the start.
long remote_passes_kept();

// INITiate: a new complete pass from point 0; ABORt: the pass under way ends, and with
// the sweep held, nothing is left to complete.
void remote_initiate();
void remote_abort();
// INITiate:CONTinuous. Off holds the sweep after its pass, as a pause.
void remote_set_continuous(bool on);
bool remote_continuous();

// For the sweep: a restart is asked for, or the sweep is to hold now.
bool remote_ends_pass();
// For the main loop: takes the restart asked for (false when none).
bool remote_take_restart();
// A restart is asked for and not yet taken (it ends a pause).
bool remote_restart_pending();
// The sweep holds: its pass is done and no restart is asked for.
bool remote_holding();
// *RST: the sweep runs continuously again and restarts.
void remote_reset();

// The server says whether it serves from the sweep (a pass under way) or from a wait
// (held, paused, at a prompt, between commands).
void remote_set_sweeping(bool on);
bool remote_sweeping();
// The local user is at a line-input prompt.
void remote_set_prompt(bool open);
bool remote_prompt_open();
