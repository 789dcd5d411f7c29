// The SCPI parser of the remote control: one line of program text split into its message
// units, each header matched against the command patterns (long and short forms, any case,
// optional nodes, a numeric suffix), and its parameters read. Owns nothing but the parse;
// it reads no socket and runs no command, so it can be driven with any input.
#pragma once

#include <cstddef>

// The standard error codes the parser and the commands report.
enum ScpiError : int {
    SCPI_OK = 0,
    SCPI_COMMAND_ERROR = -100,
    SCPI_SYNTAX_ERROR = -102,
    SCPI_DATA_TYPE_ERROR = -104,
    SCPI_PARAMETER_NOT_ALLOWED = -108,
    SCPI_MISSING_PARAMETER = -109,
    SCPI_UNDEFINED_HEADER = -113,
    SCPI_INVALID_SUFFIX = -131,
    SCPI_SETTINGS_CONFLICT = -221,
    SCPI_DATA_OUT_OF_RANGE = -222,
    SCPI_TOO_MUCH_DATA = -223,
    SCPI_QUEUE_OVERFLOW = -350,
};
// The standard text of code ("" for an unknown one).
const char *scpi_error_text(int code);

// Bounds of a message unit: a header of more nodes, a node or a parameter longer than
// these is not one of ours.
constexpr int SCPI_MAX_NODES = 8;
constexpr int SCPI_MAX_NODE_LEN = 24;
constexpr int SCPI_MAX_PARAMS = 4;
constexpr int SCPI_MAX_TOKEN = 64;

// A parameter as written: a number (with its unit suffix, if any), a mnemonic such as ON
// or MEM3, or a quoted string.
enum class ParamKind { number, mnemonic, string };
struct ScpiParam {
    ParamKind kind;
    double number;             // a number's value, before its suffix
    char text[SCPI_MAX_TOKEN]; // a mnemonic, a string's contents, or a number's suffix
};

// One command or query, matched to its row.
struct ScpiUnit {
    int row;    // the matched pattern's index
    bool query; // the header ended in '?'
    int suffix; // the numeric suffix of the pattern's <n> node (1 when not written)
    int param_count;
    ScpiParam params[SCPI_MAX_PARAMS];
};

// The header nodes the next relative header is taken under: those of the previous
// command of the same line but its last. A new line starts at the root.
struct ScpiPath {
    int count = 0;
    char nodes[SCPI_MAX_NODES][SCPI_MAX_NODE_LEN + 1];
};

// A header pattern: nodes separated by ':', lower-case letters optional in the short
// form, an optional node in brackets ("[SENSe:]FREQuency:CENTer", "INITiate[:IMMediate]"),
// "<n>" after a node for its numeric suffix ("CALCulate:MARKer<n>:X"), or a common
// command ("*IDN").
bool scpi_header_matches(const char *pattern, const char *const *nodes, int count, int *suffix);

// The patterns a unit is matched against, by index.
using ScpiPatternAt = const char *(*)(int row);

// Parses one message unit (the text between two ';', unterminated) against the rows
// 0 .. rows - 1. Returns SCPI_OK with unit filled in and path moved on, or the error code.
int scpi_parse_unit(const char *text, size_t len, int rows, ScpiPatternAt pattern, ScpiPath *path,
                    ScpiUnit *unit);

// The length of the message unit at the start of text: up to the first ';' outside a
// quoted string, or all of len. *bad is set when a string is left open.
size_t scpi_unit_length(const char *text, size_t len, bool *bad);
