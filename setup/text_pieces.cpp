#include "setup/text_pieces.h"

namespace {

enum class LoneCr { keep, drop };

int read_piece(FILE *f, char *buf, int limit, LineEnd *end, LoneCr lone_cr) {
    *end = LineEnd::none;
    int n = 0;
    bool consumed = false;
    while (n < limit) {
        const int c = std::getc(f);
        if (c == EOF) break;
        consumed = true;
        if (c == '\n') {
            *end = LineEnd::lf;
            break;
        }
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n') {
                *end = LineEnd::crlf;
                break;
            }
            if (next != EOF) std::ungetc(next, f);
            if (lone_cr == LoneCr::drop) continue;
        }
        buf[n++] = static_cast<char>(c);
    }
    // A piece of dropped CRs alone still counts as read.
    return consumed ? n : -1;
}

} // namespace

int read_text_piece(FILE *f, char *buf, int limit, LineEnd *end) {
    return read_piece(f, buf, limit, end, LoneCr::keep);
}

int read_string_piece(FILE *f, char *buf, int limit) {
    LineEnd end;
    const int n = read_piece(f, buf, limit, &end, LoneCr::drop);
    buf[n < 0 ? 0 : n] = '\0';
    return n;
}
