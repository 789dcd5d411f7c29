/*
 * Turns one unterminated message unit into a row number, a query flag, a numeric suffix and
 * parameters. scpi_unit_length finds where a unit ends; scpi_parse_unit then copies the header
 * nodes, looks for a row through find_row and match_from, and leaves the rest to read_params. The
 * pattern strings are split again on every lookup, so nothing is cached and the only state carried
 * between units is the caller's ScpiPath. That path makes order matter: the units of a line have
 * to be parsed in sequence with the same path object.
 */
#include "app/scpi_parser.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct ErrorText {
    int code;
    const char *text;
};
// A code missing from this table gets an empty text from scpi_error_text, so a new ScpiError value
// needs a row here too.
constexpr ErrorText ERROR_TEXTS[] = {
    {SCPI_OK, "No error"},
    {SCPI_COMMAND_ERROR, "Command error"},
    {SCPI_SYNTAX_ERROR, "Syntax error"},
    {SCPI_DATA_TYPE_ERROR, "Data type error"},
    {SCPI_PARAMETER_NOT_ALLOWED, "Parameter not allowed"},
    {SCPI_MISSING_PARAMETER, "Missing parameter"},
    {SCPI_UNDEFINED_HEADER, "Undefined header"},
    {SCPI_INVALID_SUFFIX, "Invalid suffix"},
    {SCPI_SETTINGS_CONFLICT, "Settings conflict"},
    {SCPI_DATA_OUT_OF_RANGE, "Data out of range"},
    {SCPI_TOO_MUCH_DATA, "Too much data"},
    {SCPI_QUEUE_OVERFLOW, "Queue overflow"},
};

// A numeric suffix above this is no marker, memory or trace of any instrument.
constexpr int MAX_NUMERIC_SUFFIX = 99;

// One node of a pattern: its long form, how many of its letters make the short form,
// whether it may be left out and whether it takes a numeric suffix.
struct PatternNode {
    const char *name;
    int len;
    int short_len;
    bool optional;
    bool numbered;
};

// Splits pattern into its nodes; false when it has more than SCPI_MAX_NODES.
bool pattern_nodes(const char *pattern, PatternNode *nodes, int *count) {
    *count = 0;
    // Holds from '[' to ']', so it marks a node whether the colon stands inside the bracket before
    // it, as in "[:IMMediate]", or after it, as in "[SENSe:]".
    bool optional = false;
    const char *p = pattern;
    while (*p != 0) {
        if (*p == '[') {
            optional = true;
            ++p;
            continue;
        }
        if (*p == ']') {
            optional = false;
            ++p;
            continue;
        }
        if (*p == ':') {
            ++p;
            continue;
        }
        if (*count == SCPI_MAX_NODES) return false;
        PatternNode &n = nodes[(*count)++];
        n.name = p;
        n.optional = optional;
        while (*p != 0 && *p != ':' && *p != '[' && *p != ']' && *p != '<')
            ++p;
        n.len = static_cast<int>(p - n.name);
        n.short_len = 0;
        // The short form is everything before the first lower-case letter: "FREQuency" gives len 9
        // and short_len 4. A name without lower-case letters, such as "*IDN", has equal forms.
        while (n.short_len < n.len &&
               !std::islower(static_cast<unsigned char>(n.name[n.short_len])))
            ++n.short_len;
        n.numbered = *p == '<';
        if (n.numbered)
            while (*p != 0 && *p++ != '>') {
            }
    }
    return true;
}

bool same_letters(const char *a, const char *b, int len) {
    for (int i = 0; i < len; i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether the written node matches the pattern's node; a numeric suffix goes to *suffix.
bool node_matches(const PatternNode &p, const char *written, int *suffix) {
    // Trailing digits are split off first and always count as a suffix, so a pattern name that
    // itself ends in a digit could not be matched in its long form. Only the two exact lengths
    // pass: for "FREQuency", FREQ and FREQUENCY match but FREQU does not.
    int len = static_cast<int>(std::strlen(written));
    int digits = 0;
    while (digits < len && std::isdigit(static_cast<unsigned char>(written[len - 1 - digits])))
        ++digits;
    if (digits > 0 && !p.numbered) return false;
    const int letters = len - digits;
    const bool long_form = letters == p.len && same_letters(written, p.name, p.len);
    const bool short_form = letters == p.short_len && same_letters(written, p.name, p.short_len);
    if (!long_form && !short_form) return false;
    if (digits > 0) {
        // Bounds the digits before atoi sees them, so a long run cannot overflow.
        if (digits > 2) return false;
        const int n = std::atoi(written + letters);
        if (n < 1 || n > MAX_NUMERIC_SUFFIX) return false;
        *suffix = n;
    }
    return true;
}

// Tries to use up the written node on the first pattern node, and if that or anything after it
// fails, skips the pattern node when it is optional. FREQ:CENT against "[SENSe:]FREQuency:CENTer"
// fails on SENSe, skips it and matches the rest. Both lists must run out together; the recursion
// is no deeper than the pattern's node count.
bool match_from(const PatternNode *p, int pn, const char *const *w, int wn, int *suffix) {
    if (pn == 0) return wn == 0;
    if (wn > 0 && node_matches(p[0], w[0], suffix) &&
        match_from(p + 1, pn - 1, w + 1, wn - 1, suffix))
        return true;
    return p[0].optional && match_from(p + 1, pn - 1, w, wn, suffix);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The cast matters: the ctype functions are undefined for negative values, which bytes above 127
// can be where char is signed.
bool is_mnemonic_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text has no terminator, so at_end must be checked before each read of *p.
struct Cursor {
    const char *p;
    const char *end;
    bool at_end() const { return p == end; }
    void skip_space() {
        while (p < end && is_space(*p))
            ++p;
    }
};

// Reads a decimal number: [+-] digits [. digits] [E [+-] digits], then an optional unit.
int read_number(Cursor *c, ScpiParam *out) {
    char token[SCPI_MAX_TOKEN];
    int n = 0;
    // Copies one character into token, refusing when only the terminator's place is left; a number
    // may thus have 63 characters.
    auto take = [&](void) {
        if (n + 1 >= SCPI_MAX_TOKEN) return false;
        token[n++] = *c->p++;
        return true;
    };
    // Returns how many digits were taken, not their value, or -1 when token is full.
    auto digits = [&](void) {
        int count = 0;
        while (!c->at_end() && std::isdigit(static_cast<unsigned char>(*c->p))) {
            if (!take()) return -1;
            ++count;
        }
        return count;
    };
    if (*c->p == '+' || *c->p == '-') take();
    int mantissa = digits();
    if (mantissa < 0) return SCPI_DATA_TYPE_ERROR;
    if (!c->at_end() && *c->p == '.') {
        take();
        const int fraction = digits();
        if (fraction < 0) return SCPI_DATA_TYPE_ERROR;
        mantissa += fraction;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." or a lone sign
    // does not.
    if (mantissa == 0) return SCPI_SYNTAX_ERROR;
    // An exponent, unless the E begins a unit suffix.
    if (!c->at_end() && (*c->p == 'e' || *c->p == 'E')) {
        const char *mark = c->p;
        const int mark_n = n;
        take();
        if (!c->at_end() && (*c->p == '+' || *c->p == '-')) take();
        const int exponent = digits();
        if (exponent < 0) return SCPI_DATA_TYPE_ERROR;
        // No digits followed the E, so cursor and token go back to before it and the letter is
        // read as the start of the unit: "3EX" becomes 3 with suffix "EX".
        if (exponent == 0) {
            c->p = mark;
            n = mark_n;
        }
    }
    token[n] = 0;
    errno = 0;
    out->number = std::strtod(token, nullptr);
    // A value too large for a double, such as 1E999, comes back from strtod as infinity.
    if (!std::isfinite(out->number)) return SCPI_DATA_OUT_OF_RANGE;
    out->kind = ParamKind::number;
    // Space is allowed before the unit, so "10 MHZ" and "10MHZ" read alike: number 10, text "MHZ".
    // The unit is not applied here.
    c->skip_space();
    int s = 0;
    while (!c->at_end() && std::isalpha(static_cast<unsigned char>(*c->p))) {
        if (s + 1 >= SCPI_MAX_TOKEN) return SCPI_INVALID_SUFFIX;
        out->text[s++] = *c->p++;
    }
    out->text[s] = 0;
    return SCPI_OK;
}

// Either quote character may open the string, and only the same one closes it: 'it''s' yields
// it's. Reaching the end of the unit first is a syntax error.
int read_string(Cursor *c, ScpiParam *out) {
    const char quote = *c->p++;
    int n = 0;
    for (;;) {
        if (c->at_end()) return SCPI_SYNTAX_ERROR;
        const char ch = *c->p++;
        if (ch == quote) {
            // A doubled quote stands for one.
            if (c->at_end() || *c->p != quote) break;
            ++c->p;
        }
        if (n + 1 >= SCPI_MAX_TOKEN) return SCPI_DATA_TYPE_ERROR;
        out->text[n++] = ch;
    }
    out->text[n] = 0;
    out->kind = ParamKind::string;
    return SCPI_OK;
}

int read_mnemonic(Cursor *c, ScpiParam *out) {
    int n = 0;
    while (!c->at_end() && is_mnemonic_char(*c->p)) {
        if (n + 1 >= SCPI_MAX_TOKEN) return SCPI_DATA_TYPE_ERROR;
        out->text[n++] = *c->p++;
    }
    out->text[n] = 0;
    out->kind = ParamKind::mnemonic;
    return SCPI_OK;
}

// Chooses the reader by the first character alone; the caller must have checked that there is one.
int read_param(Cursor *c, ScpiParam *out) {
    const char ch = *c->p;
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.')
        return read_number(c, out);
    if (ch == '"' || ch == '\'') return read_string(c, out);
    if (std::isalpha(static_cast<unsigned char>(ch))) return read_mnemonic(c, out);
    return SCPI_SYNTAX_ERROR;
}

int read_params(Cursor *c, ScpiUnit *unit) {
    unit->param_count = 0;
    c->skip_space();
    if (c->at_end()) return SCPI_OK;
    for (;;) {
        // Reached at the start and after each comma, so a leading, doubled or trailing comma is an
        // error, while a unit with no parameters has already returned SCPI_OK.
        if (c->at_end() || *c->p == ',') return SCPI_SYNTAX_ERROR;
        if (unit->param_count == SCPI_MAX_PARAMS) return SCPI_PARAMETER_NOT_ALLOWED;
        const int status = read_param(c, &unit->params[unit->param_count++]);
        if (status != SCPI_OK) return status;
        c->skip_space();
        if (c->at_end()) return SCPI_OK;
        if (*c->p != ',') return SCPI_SYNTAX_ERROR;
        ++c->p;
        c->skip_space();
    }
}

// The first matching row wins, so row order decides between patterns that accept the same header.
// A pattern with too many nodes is passed over.
int find_row(const char *const *nodes, int count, int rows, ScpiPatternAt pattern, int *suffix) {
    for (int r = 0; r < rows; r++) {
        PatternNode p[SCPI_MAX_NODES];
        int pn = 0;
        // Starts afresh for each row, since a failed match may already have stored a suffix.
        int s = 1;
        if (!pattern_nodes(pattern(r), p, &pn)) continue;
        if (match_from(p, pn, nodes, count, &s)) {
            *suffix = s;
            return r;
        }
    }
    return -1;
}

} // namespace

const char *scpi_error_text(int code) {
    for (const ErrorText &e : ERROR_TEXTS)
        if (e.code == code) return e.text;
    return "";
}

bool scpi_header_matches(const char *pattern, const char *const *nodes, int count, int *suffix) {
    PatternNode p[SCPI_MAX_NODES];
    int pn = 0;
    if (!pattern_nodes(pattern, p, &pn)) return false;
    int s = 1;
    if (!match_from(p, pn, nodes, count, &s)) return false;
    *suffix = s;
    return true;
}

// A doubled quote closes and reopens the string, leaving the state right without special handling.
// The length excludes the ';', which the caller has to step over: for "A 'x;y';B" it is 7.
size_t scpi_unit_length(const char *text, size_t len, bool *bad) {
    char quote = 0;
    *bad = false;
    for (size_t i = 0; i < len; i++) {
        const char ch = text[i];
        if (quote != 0) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == ';') {
            return i;
        }
    }
    *bad = quote != 0;
    return len;
}

int scpi_parse_unit(const char *text, size_t len, int rows, ScpiPatternAt pattern, ScpiPath *path,
                    ScpiUnit *unit) {
    Cursor c{text, text + len};
    c.skip_space();
    unit->param_count = 0;
    unit->query = false;
    unit->suffix = 1;
    unit->row = -1;
    // Written nodes, each as a terminated copy.
    char written[SCPI_MAX_NODES][SCPI_MAX_NODE_LEN + 1];
    int count = 0;
    bool rooted = false;
    bool common = false;
    if (!c.at_end() && *c.p == ':') {
        rooted = true;
        ++c.p;
    }
    if (!c.at_end() && *c.p == '*') common = true;
    for (;;) {
        // Checked before writing, so a ninth node never reaches the array.
        if (count == SCPI_MAX_NODES) return SCPI_UNDEFINED_HEADER;
        int n = 0;
        if (common && count == 0) written[count][n++] = *c.p++;
        while (!c.at_end() && is_mnemonic_char(*c.p)) {
            if (n == SCPI_MAX_NODE_LEN) return SCPI_UNDEFINED_HEADER;
            written[count][n++] = *c.p++;
        }
        // Catches an empty unit, a doubled or trailing colon, and a '*' with no name.
        if (n == 0 || (common && n == 1)) return SCPI_SYNTAX_ERROR;
        written[count++][n] = 0;
        if (c.at_end() || *c.p != ':' || common) break;
        ++c.p;
    }
    if (!c.at_end() && *c.p == '?') {
        unit->query = true;
        ++c.p;
    }
    if (!c.at_end() && !is_space(*c.p)) return SCPI_SYNTAX_ERROR;

    // Room for the path's nodes followed by the header's own, each at most SCPI_MAX_NODES.
    const char *nodes[2 * SCPI_MAX_NODES];
    int total = 0;
    int suffix = 1;
    int row = -1;
    // A relative header is first taken under the path, then from the root.
    if (!rooted && !common && path->count > 0) {
        for (int i = 0; i < path->count; i++)
            nodes[total++] = path->nodes[i];
        for (int i = 0; i < count; i++)
            nodes[total++] = written[i];
        row = find_row(nodes, total, rows, pattern, &suffix);
    }
    if (row < 0) {
        total = 0;
        for (int i = 0; i < count; i++)
            nodes[total++] = written[i];
        row = find_row(nodes, total, rows, pattern, &suffix);
    }
    if (row < 0) return SCPI_UNDEFINED_HEADER;
    unit->row = row;
    unit->suffix = suffix;
    // Common commands leave the path where it was.
    if (!common) {
        // Built apart from *path because nodes may point into path->nodes, and strcpy must not
        // copy a string onto itself. Nodes are kept as written, so after CALC:MARK2:X a relative
        // header still carries the suffix 2. The path moves before the parameters are read: a bad
        // parameter leaves it moved, an unknown header does not.
        ScpiPath next;
        next.count = total > SCPI_MAX_NODES ? SCPI_MAX_NODES : total - 1;
        for (int i = 0; i < next.count; i++)
            std::strcpy(next.nodes[i], nodes[i]);
        *path = next;
    }
    return read_params(&c, unit);
}
