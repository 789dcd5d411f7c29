#include "app/scpi_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/remote_state.h"
#include "app/scpi_commands.h"

namespace {

constexpr char LINE_END = '\n';

const char *pattern_at(int row) {
    return scpi_commands[row].header;
}

uint8_t status_bit_of(int code) {
    if (code <= -100 && code > -200) return ESR_CME;
    if (code <= -200 && code > -300) return ESR_EXE;
    if (code <= -300 && code > -400) return ESR_DDE;
    return ESR_QYE;
}

// Runs one unit; false when it is held, untouched, until the local user's prompt ends.
bool run_unit(ScpiSession *s, const char *text, size_t len) {
    ScpiUnit unit;
    const ScpiPath path = s->path;
    const int status = scpi_parse_unit(text, len, static_cast<int>(scpi_commands.size()),
                                       pattern_at, &s->path, &unit);
    if (status != SCPI_OK) {
        session_error(s, status);
        return true;
    }
    const ScpiCommand &c = scpi_commands[unit.row];
    const ScpiHandler h = unit.query ? c.query : c.command;
    // A header of ours in the form it does not have (a query sent as a command, or a
    // command asked as a query).
    if (h == nullptr) {
        session_error(s, SCPI_COMMAND_ERROR);
        return true;
    }
    if (c.acts && !unit.query && remote_prompt_open()) {
        s->path = path;
        return false;
    }
    h(s, unit);
    return true;
}

void end_line(ScpiSession *s) {
    if (s->line_replied && !s->overflowed) s->out[s->out_len++] = LINE_END;
    s->line_open = false;
    s->line_replied = false;
    s->path = ScpiPath{};
}

// Runs the units of the line in[0 .. len) from resume on; false when a wait stopped it.
bool run_line(ScpiSession *s, size_t len) {
    if (!s->line_open) {
        s->line_open = true;
        s->line_replied = false;
        s->path = ScpiPath{};
        s->resume = 0;
    }
    size_t end = len;
    if (end > 0 && s->in[end - 1] == '\r') --end;
    while (s->resume < end) {
        bool open_quote = false;
        const char *at = s->in + s->resume;
        const size_t unit_len = scpi_unit_length(at, end - s->resume, &open_quote);
        s->resume += unit_len + 1;
        if (open_quote) {
            session_error(s, SCPI_SYNTAX_ERROR);
            break;
        }
        bool blank = true;
        for (size_t i = 0; i < unit_len && blank; i++)
            blank = at[i] == ' ' || at[i] == '\t';
        if (!blank && !run_unit(s, at, unit_len)) {
            // Run again, from this unit on, once the prompt has ended.
            s->resume = static_cast<size_t>(at - s->in);
            s->wait = ScpiWait::prompt;
            return false;
        }
        if (s->overflowed) break;
        if (s->wait != ScpiWait::none) return false;
    }
    end_line(s);
    return true;
}

bool wait_ended(const ScpiSession *s) {
    switch (s->wait) {
    case ScpiWait::none:
        return false;
    case ScpiWait::prompt:
        return !remote_prompt_open();
    case ScpiWait::opc_query:
        if (s->opc_repeat && !remote_sweeping()) return true;
        break;
    case ScpiWait::wai:
        break;
    }
    return remote_operation_complete(s->wait_mark);
}

// A wait that has ended lets its line go on.
void take_ended_wait(ScpiSession *s) {
    if (s->opc_armed && remote_operation_complete(s->opc_mark)) {
        s->opc_armed = false;
        s->esr |= ESR_OPC;
    }
    if (!wait_ended(s)) return;
    if (s->wait == ScpiWait::opc_query) session_reply_complete(s);
    s->wait = ScpiWait::none;
}

} // namespace

void session_reset(ScpiSession *s) {
    s->in_len = 0;
    s->discarding = false;
    s->resume = 0;
    s->line_open = false;
    s->line_replied = false;
    s->path = ScpiPath{};
    s->out_len = 0;
    s->overflowed = false;
    s->error_count = 0;
    s->esr = ESR_PON;
    s->ese = 0;
    s->sre = 0;
    s->real32 = false;
    s->swapped = false;
    s->wait = ScpiWait::none;
    s->wait_mark = 0;
    s->opc_repeat = false;
    s->opc_told = -1;
    s->opc_armed = false;
    s->opc_mark = 0;
}

char *session_input_at(ScpiSession *s, size_t *room) {
    *room = sizeof s->in - s->in_len;
    return s->in + s->in_len;
}

void session_received(ScpiSession *s, size_t n) {
    // A line refused for its length is thrown away up to its end, as it comes.
    if (s->discarding) {
        char *lf = static_cast<char *>(std::memchr(s->in + s->in_len, LINE_END, n));
        if (lf == nullptr) return;
        const size_t rest = s->in + s->in_len + n - (lf + 1);
        std::memmove(s->in, lf + 1, rest);
        s->in_len = rest;
        s->discarding = false;
        return;
    }
    s->in_len += n;
}

bool session_run(ScpiSession *s) {
    take_ended_wait(s);
    if (s->wait != ScpiWait::none) return true;
    size_t start = 0;
    for (;;) {
        if (s->overflowed) break;
        char *lf = static_cast<char *>(std::memchr(s->in + start, LINE_END, s->in_len - start));
        if (lf == nullptr) break;
        const size_t len = static_cast<size_t>(lf - (s->in + start));
        if (len > SCPI_LINE_MAX + 1 || (len == SCPI_LINE_MAX + 1 && lf[-1] != '\r')) {
            session_error(s, SCPI_TOO_MUCH_DATA);
            start += len + 1;
            continue;
        }
        // The line is run where it lies, at the start of the buffer.
        if (start > 0) {
            std::memmove(s->in, s->in + start, s->in_len - start);
            s->in_len -= start;
            start = 0;
        }
        if (!run_line(s, len)) return true;
        start = len + 1;
    }
    std::memmove(s->in, s->in + start, s->in_len - start);
    s->in_len -= start;
    // A full buffer without a line end holds a line too long: refused, the rest thrown
    // away up to its end.
    if (s->in_len == sizeof s->in) {
        session_error(s, SCPI_TOO_MUCH_DATA);
        s->in_len = 0;
        s->discarding = true;
    }
    return false;
}

void session_feed(ScpiSession *s, const char *data, size_t n) {
    while (n > 0 && !s->overflowed) {
        size_t room = 0;
        char *at = session_input_at(s, &room);
        if (room == 0) {
            // Held by a wait with the buffer full: what follows waits too (the server
            // reads no more); here it is given up.
            return;
        }
        const size_t take = n < room ? n : room;
        std::memcpy(at, data, take);
        session_received(s, take);
        data += take;
        n -= take;
        session_run(s);
    }
}

void session_error(ScpiSession *s, int code) {
    s->esr |= status_bit_of(code);
    if (s->error_count == SCPI_ERROR_QUEUE) return;
    if (s->error_count == SCPI_ERROR_QUEUE - 1) code = SCPI_QUEUE_OVERFLOW;
    s->errors[s->error_count++] = code;
}

int session_take_error(ScpiSession *s) {
    if (s->error_count == 0) return SCPI_OK;
    const int code = s->errors[0];
    std::memmove(s->errors, s->errors + 1, sizeof s->errors[0] * (s->error_count - 1));
    --s->error_count;
    return code;
}

void session_reply(ScpiSession *s, const char *format, ...) {
    if (s->overflowed) return;
    const size_t room = sizeof s->out - s->out_len;
    // Room for the separator, the text and the line end.
    if (room < SCPI_REPLY_MAX) {
        s->overflowed = true;
        return;
    }
    if (s->line_replied) s->out[s->out_len++] = ';';
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(s->out + s->out_len, room - 2, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= room - 2) {
        s->overflowed = true;
        return;
    }
    s->out_len += static_cast<size_t>(n);
    s->line_replied = true;
    // A reply outside any line (the end of a wait that held no line) ends at once.
    if (!s->line_open) end_line(s);
}

void session_reply_bytes(ScpiSession *s, const void *bytes, size_t n) {
    if (s->overflowed) return;
    if (sizeof s->out - s->out_len < n + 1) {
        s->overflowed = true;
        return;
    }
    std::memcpy(s->out + s->out_len, bytes, n);
    s->out_len += n;
}

void session_reply_complete(ScpiSession *s) {
    session_reply(s, "1");
    s->opc_told = remote_passes_kept();
}

uint8_t session_status_byte(const ScpiSession *s) {
    uint8_t stb = 0;
    if (s->error_count > 0) stb |= STB_EAV;
    if (s->out_len > 0) stb |= STB_MAV;
    if ((s->esr & s->ese) != 0) stb |= STB_ESB;
    if ((stb & s->sre) != 0) stb |= STB_MSS;
    return stb;
}
