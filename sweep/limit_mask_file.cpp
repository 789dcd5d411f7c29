/*
 * Turns a text file of limits into a LimitMask and refuses the whole file at the first line it
 * cannot take. The loader fetches lines against a byte budget and gives each to the parser, which
 * cuts it up in place and fills one segment. The parser supplies only the reason for a refusal;
 * the loader adds the file name and line number. Every failure leaves the mask with a count of
 * zero.
 */
#include "sweep/limit_mask_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/exit_status.h"
#include "setup/parsers.h"
#include "setup/text_pieces.h"

namespace {

// A mask line is far shorter; a longer one is refused rather than read in pieces.
constexpr int LINE_CHARS = 511;
// Runs of separators count as one, so "1M, 2M" gives two tokens.
constexpr const char *SEPARATORS = " \t,";
constexpr const char *FREQUENCY_CHARS = "0123456789.+-MmKkHh";
constexpr const char *USAGE = "expected: upper|lower start stop level_at_start level_at_stop";

bool is_comment(const char *line) {
    const char *p = line + std::strspn(line, " \t");
    return *p == '\0' || *p == '#' || *p == '*';
}

// The character check comes first, so a token with any other character never reaches read_f.
bool read_frequency(char *token, double *f) {
    if (token[std::strspn(token, FREQUENCY_CHARS)] != '\0') return false;
    return read_f(f, token) != 0;
}

// strtod alone would take "-30dBm" as -30 and accept "inf" and "nan"; the end pointer and
// finiteness checks refuse these. errno is cleared first because strtod sets it on a range error
// but never resets it.
bool read_level_value(const char *token, double *v) {
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(token, &end);
    return end != token && *end == '\0' && errno == 0 && std::isfinite(*v);
}

enum class MaskLine { LINE, END, TOO_LONG };

// The next line of the mask file into line (LINE_CHARS + 1 characters), without its line
// end and CRs.
MaskLine next_mask_line(FILE *file, char *line, ReadBudget *budget) {
    const int n = read_string_piece(file, line, LINE_CHARS, budget);
    if (n < 0) return MaskLine::END;
    if (n == LINE_CHARS) {
        // A full piece is a whole line only where the file ends right behind it.
        const int c = std::getc(file);
        if (c != EOF) {
            std::ungetc(c, file);
            return MaskLine::TOO_LONG;
        }
    }
    return MaskLine::LINE;
}

} // namespace

bool parse_limit_line(char *line, LimitSegment *segment, bool *is_segment, char *why) {
    *is_segment = false;
    if (is_comment(line)) return true;
    // The sixth slot only reveals a surplus: with six tokens or more n ends at 6, and the count
    // check reports too many values.
    char *tokens[6] = {};
    int n = 0;
    char *save = nullptr;
    for (char *t = strtok_r(line, SEPARATORS, &save); t != nullptr;
         t = strtok_r(nullptr, SEPARATORS, &save)) {
        if (n == 6) break;
        tokens[n++] = t;
    }
    // Separators alone make an empty line.
    if (n == 0) return true;
    if (std::strcmp(tokens[0], "upper") == 0) {
        segment->kind = LimitKind::upper;
    } else if (std::strcmp(tokens[0], "lower") == 0) {
        segment->kind = LimitKind::lower;
    } else {
        // Cutting the quoted word at 60 characters keeps the usage text whole: the longest message
        // is 139 characters, within MASK_WHY_BUF.
        std::snprintf(why, MASK_WHY_BUF, "unknown word \"%.60s\" (%s)", tokens[0], USAGE);
        return false;
    }
    if (n != 5) {
        std::snprintf(why, MASK_WHY_BUF, "%s values (%s)", n < 5 ? "too few" : "too many", USAGE);
        return false;
    }
    for (int k = 1; k <= 2; k++) {
        if (!read_frequency(tokens[k], k == 1 ? &segment->f_start : &segment->f_stop)) {
            std::snprintf(why, MASK_WHY_BUF, "\"%.60s\" is not a frequency", tokens[k]);
            return false;
        }
    }
    // Equal frequencies pass, since they describe a step.
    if (segment->f_stop < segment->f_start) {
        std::snprintf(why, MASK_WHY_BUF, "stop frequency below start frequency");
        return false;
    }
    for (int k = 3; k <= 4; k++) {
        if (!read_level_value(tokens[k], k == 3 ? &segment->level_start : &segment->level_stop)) {
            std::snprintf(why, MASK_WHY_BUF, "\"%.60s\" is not a level in dBm", tokens[k]);
            return false;
        }
    }
    *is_segment = true;
    return true;
}

int load_limit_mask(const char *fname, LimitMask *mask) {
    mask->count = 0;
    FILE *file = std::fopen(fname, "r");
    if (file == nullptr) {
        std::printf("ERROR: cannot read limit mask '%s'.\n", fname);
        return EXIT_FATAL_STARTUP;
    }
    ReadBudget budget = {MAX_LIMIT_MASK_FILE_BYTES};
    char line[LINE_CHARS + 1];
    char why[MASK_WHY_BUF] = "";
    int line_no = 0;
    bool ok = true;
    for (MaskLine got; ok && (got = next_mask_line(file, line, &budget)) != MaskLine::END;) {
        // A mask larger than any real one (comments that never end, a device) is refused
        // whole, wherever the budget ran out.
        if (budget.exceeded) break;
        // Comments and empty lines count too, so a message gives the line's place in the file.
        ++line_no;
        if (got == MaskLine::TOO_LONG) {
            std::snprintf(why, sizeof why, "line too long");
            ok = false;
            break;
        }
        LimitSegment segment;
        bool is_segment = false;
        ok = parse_limit_line(line, &segment, &is_segment, why);
        if (!ok || !is_segment) continue;
        // Tested only when a further segment arrives, so exactly MAX_LIMIT_SEGMENTS fit and
        // comments may still follow the last.
        if (mask->count == MAX_LIMIT_SEGMENTS) {
            std::snprintf(why, sizeof why, "more than %d segments", MAX_LIMIT_SEGMENTS);
            ok = false;
            break;
        }
        mask->segments[mask->count++] = segment;
    }
    // The error flag has to be read before fclose, which ends the stream.
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    // A refused line keeps its own message, so these checks ask for ok first. Segments stored
    // before the budget ran out are dropped, as part of a mask would check too little.
    if (ok && budget.exceeded) {
        mask->count = 0;
        std::printf("ERROR: limit mask '%s' is too long: a mask holds at most %ld bytes.\n", fname,
                    MAX_LIMIT_MASK_FILE_BYTES);
        return EXIT_FATAL_STARTUP;
    }
    if (ok && read_error) {
        mask->count = 0;
        std::printf("ERROR: cannot read limit mask '%s'.\n", fname);
        return EXIT_FATAL_STARTUP;
    }
    if (ok && mask->count == 0) {
        // A check without segments would pass whatever is measured.
        std::printf("ERROR: limit mask '%s' holds no segment.\n", fname);
        return EXIT_FATAL_STARTUP;
    }
    if (!ok) {
        mask->count = 0;
        std::printf("ERROR: limit mask '%s' line %d: %s.\n", fname, line_no, why);
        return EXIT_FATAL_STARTUP;
    }
    return 0;
}
