// The settings catalogue: one row per setting, holding everything the program knows about
// it: its setup-file key, its member of the settings, parser and computed default, the rule
// applied when it is loaded or typed, and whether it is written back at exit. Reading the
// setup file, the letter commands (which name the member they edit), the exit write-back and
// the tests all work from these rows; a new setting is one row here plus its member. The
// catalogue's translation unit owns the instances of Settings and HwSettings: program code
// changes a setting only through the functions below.
#pragma once

#include <cstddef>

#include "setup/hw_settings.h"
#include "setup/settings.h"

// Limits of the settings, used by the rows and by the keys that step the same values.
constexpr double MAX_DECADES = 5.0;       // a logarithmic sweep spans at most this many decades
constexpr double REFLINE_LIMIT = 80.0;    // the reference line lies within +-80 dBm
constexpr double LIN_DISPLAY_BELOW = 0.2; // dB per division below which the display is linear
constexpr double LIN_DB_PER_DIV = 0.1;    // the scale of the linear display
constexpr double MAX_DB_PER_DIV = 20.0;
constexpr double MIN_IF = 1.0;             // an f_if of this size or less means no IF
constexpr double MAX_CPAR = 10000.0;       // pF
constexpr int MAX_WAIT_STATES = 3000;      // conversions averaged beyond the first
constexpr double MV_OFFSET_LIMIT = 5000.0; // ADC-mode offset, +-mV
constexpr double MIN_MV_PER_DIV = 10.0;    // ADC-mode scale, mV per division
constexpr int MAX_DDS_LOAD_BITS = 32;
constexpr unsigned MAX_PORT_BASE = 0xFFFD;  // the three registers must fit the I/O space
constexpr int CONTROL_LINES = 0x0F;         // the control register bits the instrument uses
constexpr double FBREAK_HI_OF_FREF = 0.425; // the DDS output is unusable above this
constexpr int MAX_PORT_LOG_MB = 1 << 20;    // a terabyte of port log is more than enough
constexpr int MAX_TCP_PORT = 65535;
// The USB bridge's byte clock: the fastest its chips' bit-bang clock is set to.
constexpr int MAX_FTDI_CLOCK_HZ = 30000000;
// The chip model's round trip: a second is far beyond any USB bus.
constexpr int MAX_FTDI_LATENCY_US = 1000000;
// Beyond what any instrument sweeps, and short enough that "%f" of it fits a setup line: a
// value written back must read back as written.
constexpr double MAX_FREQ_KHZ = 1e9;      // 1 THz, for centre, span and offset
constexpr double MAX_EXT_MULT = 1e6;      // external multiplier
constexpr double DECADES_LIMIT = 1000.0;  // beyond MAX_DECADES the sweep is linear anyway
constexpr double DB_VALUE_LIMIT = 1000.0; // emphasis and external attenuation, +-dB

// How a setting's text is read: f read_f, i read_i, h read_hex, l read_hexl, x hexadecimal
// digits as "%x" reads them (an optional "0x"), t the text itself; as_loaded (for the
// parser of a typed value) the parser of the setup file.
enum class Parser { f, i, h, l, x, t, as_loaded };

// What is done with a value once it is read (at load and when typed).
enum class Rule {
    none,
    clamp,    // limited to lo ... hi
    accept,   // taken only when within lo ... hi; otherwise the value before stays
    nonempty, // a text replaced only by a non-empty value
};

struct Setting {
    const char *key; // setup-file key; nullptr for run-time state without a key
    Parser parser;
    Parser typed = Parser::as_loaded; // the parser of a value typed at the command's prompt
    // Its member in settings or hw_settings: exactly one of these is set (text: t with its
    // buffer size). Only the catalogue writes through them.
    const double *d = nullptr;
    const int *i = nullptr;
    const long *l = nullptr;
    const char *t = nullptr;
    size_t t_size = 0;
    Rule rule = Rule::none;
    double lo = 0, hi = 0;
    // A default that follows other settings, computed at this row's place in the loading
    // sequence before the key is read and at every reset (nullptr: the member's initialiser).
    void (*computed_default)() = nullptr;
    // What follows from the value, run after it is loaded and after its command took it.
    // given says whether the setup file or the prompt supplied a value. Returns 0, or the
    // exit status of a fatal start-up error (after its console message).
    int (*derive)(bool given) = nullptr;
    bool at_exit = false;               // written back ("%f") at exit
    const char *write_format = nullptr; // the command rewrites the key at once in this format
    bool port = false;                  // read before the port search: how the port is reached
};

extern const Setting settings_catalogue[];
extern const size_t settings_catalogue_size;

// Every setting and every run-time state of the catalogue to its default, and the values
// derived from them; nothing else (no file, no port).
void reset_settings();

// Loads every row in order from the setup file: the value, its rule and what follows from
// it. Returns 0, or the exit status of a fatal error (a console message was printed).
int load_settings();
// Loads only the rows the port needs before its search (backend, log, a named address);
// every other setting keeps its default. Returns 0 or the exit status, as load_settings.
int load_port_settings();

// The row of key (exact name), or nullptr.
const Setting *find_setting(const char *key);
// The row whose member is variable (as read through settings or hw_settings), or nullptr.
const Setting *setting_of(const void *variable);

// Takes text typed at the row's prompt: parses it into the member (input without a
// value leaves it as it was), applies the rule and what follows, and rewrites the key at
// once when the row says so and rewrite is set (a remote change leaves the file to the
// write-back at exit).
void enter_setting(const Setting &row, const char *text, bool rewrite = true);

// The settings, texts included, and run-time state as the start left them: kept once after
// loading, put back on request (the remote reset). Touches no file: a restored value that
// its command would have written at once is written by the write-back at exit.
void keep_loaded_settings();
void restore_loaded_settings();

// Program code changes a setting here: value goes into the member variable (as read through
// settings or hw_settings) under its row's rule, clamped or refused as a typed value is.
// What follows from a typed value (the row's derive) is not run, and nothing is written to
// the setup file. A member without a row takes nothing.
void set_setting(const double *variable, double value);
void set_setting(const int *variable, int value);
// The same without the row's rule, for a value that follows from others beyond the limits
// of what is typed (the offset that keeps the top edge of the ADC display in place).
void set_setting_as_is(const double *variable, double value);

// The settings written back at exit, and those a restore changed that their commands write
// at once, in one rewrite.
void write_back_settings();
