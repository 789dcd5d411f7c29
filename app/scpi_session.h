// One remote client's session: its input buffer cut into lines, its output queue, its
// error queue and its IEEE 488.2 status registers, its data format, and a *WAI or *OPC?
// that holds its further commands until the sweep has done what was asked. Owns nothing
// of the socket: the server fills the input and sends the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/scpi_parser.h"

// A line may hold this much before its end (LF, CR LF accepted); a longer one is refused.
constexpr size_t SCPI_LINE_MAX = 64 * 1024;
// A client whose replies pile up beyond this without being read is dropped.
constexpr size_t SCPI_OUTPUT_MAX = 1024 * 1024;
// The largest single reply (the levels of a pass in ASCII with room to spare).
constexpr size_t SCPI_REPLY_MAX = 16 * 1024;
constexpr int SCPI_ERROR_QUEUE = 16;

// Standard event status bits.
constexpr uint8_t ESR_OPC = 0x01;
constexpr uint8_t ESR_QYE = 0x04;
constexpr uint8_t ESR_DDE = 0x08;
constexpr uint8_t ESR_EXE = 0x10;
constexpr uint8_t ESR_CME = 0x20;
constexpr uint8_t ESR_PON = 0x80;
// Status byte bits.
constexpr uint8_t STB_EAV = 0x04;
constexpr uint8_t STB_MAV = 0x10;
constexpr uint8_t STB_ESB = 0x20;
constexpr uint8_t STB_MSS = 0x40;

// What holds a client's commands: *WAI or *OPC? until the operation completes, or a command
// that acts on the instrument until the local user's prompt ends.
enum class ScpiWait : uint8_t { none, wai, opc_query, prompt };

struct ScpiSession {
    // Input: bytes received, the first `in_len` of `in`; a line too long is thrown away up
    // to its end.
    char in[SCPI_LINE_MAX + 2];
    size_t in_len;
    bool discarding;
    // Where the unfinished line goes on after a wait: its offset in `in`, the path and
    // whether a reply of it was already queued.
    size_t resume;
    bool line_open;
    bool line_replied;
    ScpiPath path;
    // Output not yet sent.
    char out[SCPI_OUTPUT_MAX + SCPI_REPLY_MAX];
    size_t out_len;
    bool overflowed; // a reply found no room: the client is to be dropped
    // Errors, oldest first.
    int errors[SCPI_ERROR_QUEUE];
    int error_count;
    uint8_t esr, ese, sre;
    // Data format of TRACe and FREQuency data.
    bool real32;
    bool swapped;
    ScpiWait wait;
    long wait_mark; // the operation-complete mark the wait waits for
    // *OPC? asked again with nothing new completed since this client was last told 1 (at
    // opc_told passes kept): it waits for the pass under way, or for none to be under way.
    bool opc_repeat;
    long opc_told;
    bool opc_armed; // *OPC: ESR_OPC to be set when the operation completes
    long opc_mark;
};

// A fresh session (a new connection): empty queues, ESR with power-on set.
void session_reset(ScpiSession *s);

// Where received bytes go, and how many fit; session_received then takes n of them.
char *session_input_at(ScpiSession *s, size_t *room);
void session_received(ScpiSession *s, size_t n);
// Runs every complete line received, as far as no wait holds it; a wait that has ended
// is taken first. True when a line is held by a wait.
bool session_run(ScpiSession *s);
// Both at once: bytes given to the session and its lines run (tests and the fuzz target).
void session_feed(ScpiSession *s, const char *data, size_t n);

// For the commands: an error on the queue (the last place taken by -350 when full), with
// its status bit.
void session_error(ScpiSession *s, int code);
// A reply: its text after any earlier reply of the same line (';' between them), the line
// end added when the line is done. printf-style; a binary reply uses session_reply_bytes.
void session_reply(ScpiSession *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
void session_reply_bytes(ScpiSession *s, const void *bytes, size_t n);
// The reply of a complete *OPC?, remembered for the next one.
void session_reply_complete(ScpiSession *s);
// The oldest error, taken off the queue (0 when none).
int session_take_error(ScpiSession *s);
uint8_t session_status_byte(const ScpiSession *s);
