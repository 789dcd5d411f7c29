// The remote commands: one row each (its header pattern with long and short forms, its
// command and its query handler, nullptr for a form it does not have), and their code. A
// change goes into its setting by the settings catalogue's rules and restarts the sweep as
// a key's command does; a query answers from what the program holds. No command names,
// reads or writes a file.
#pragma once

#include <span>

#include "app/scpi_parser.h"
#include "app/scpi_session.h"

using ScpiHandler = void (*)(ScpiSession *s, const ScpiUnit &u);

struct ScpiCommand {
    const char *header;
    ScpiHandler command;
    ScpiHandler query;
    // The command acts on the instrument (not only on the client's own session): while the
    // local user is at a prompt it waits, with what follows it, until the prompt ends.
    bool acts = false;
};

extern const std::span<const ScpiCommand> scpi_commands;

// The reply to *IDN?, from the program's title: maker, model, serial 0, version.
void scpi_identity(char *out, int size);
// The value a level or frequency without a reading is sent as.
constexpr double SCPI_NO_READING = 9.91e37;
