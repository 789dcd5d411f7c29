#include "setup/text_pieces.h"

namespace {

enum class LoneCr { keep, drop };

// The next character within the budget, or EOF. A file that ends exactly where the budget
// does is not exceeded.
int next_char(FILE *f, ReadBudget *budget) {
    const int c = std::getc(f);
    if (budget == nullptr || c == EOF) return c;
    if (budget->left <= 0) {
        std::ungetc(c, f);
        budget->exceeded = true;
        return EOF;
    }
    --budget->left;
    return c;
}

int read_piece(FILE *f, char *buf, int limit, LineEnd *end, LoneCr lone_cr, ReadBudget *budget) {
    *end = LineEnd::none;
    int n = 0;
    bool consumed = false;
    while (n < limit) {
        const int c = next_char(f, budget);
        if (c == EOF) break;
        consumed = true;
        if (c == '\n') {
            *end = LineEnd::lf;
            break;
        }
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n') {
                // Its LF ends the piece even past the budget, but counts as beyond it.
                if (budget != nullptr && budget->left-- <= 0) budget->exceeded = true;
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

int read_text_piece(FILE *f, char *buf, int limit, LineEnd *end, ReadBudget *budget) {
    return read_piece(f, buf, limit, end, LoneCr::keep, budget);
}

int read_string_piece(FILE *f, char *buf, int limit, ReadBudget *budget) {
    LineEnd end;
    const int n = read_piece(f, buf, limit, &end, LoneCr::drop, budget);
    buf[n < 0 ? 0 : n] = '\0';
    return n;
}
