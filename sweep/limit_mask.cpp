#include "sweep/limit_mask.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "display/graphics.h"
#include "display/graticule.h"
#include "display/status_line.h"
#include "display/text_output.h"
#include "measure/level.h"
#include "setup/exit_status.h"
#include "setup/parsers.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"
#include "sweep/sweep_pass.h"

LimitMask limit_mask;
bool mask_enabled = true;
bool mask_on_in_sweep = false;

namespace {

constexpr double NONE_ABOVE = std::numeric_limits<double>::infinity();
constexpr double NONE_BELOW = -std::numeric_limits<double>::infinity();
constexpr int MASK_COLOUR = 13; // light magenta
constexpr int FAIL_COLOUR = 12; // light red, the warning colour of the status line
constexpr int FAIL_MARK_HALF = 2;
// A mask line is far shorter; a longer one is refused rather than read in pieces.
constexpr int LINE_CHARS = 511;
constexpr const char *SEPARATORS = " \t,";
constexpr const char *FREQUENCY_CHARS = "0123456789.+-MmKkHh";
constexpr const char *USAGE = "expected: upper|lower start stop level_at_start level_at_stop";

double upper_at[SWEEP_POINTS];
double lower_at[SWEEP_POINTS];
int upper_row[SWEEP_POINTS];
int lower_row[SWEEP_POINTS];

// The pass under way.
int pass_points = 0;
int pass_failed = 0;
double pass_worst = 0;
double pass_worst_f = 0;

MaskVerdict verdict;

bool is_comment(const char *line) {
    const char *p = line + std::strspn(line, " \t");
    return *p == '\0' || *p == '#' || *p == '*';
}

bool read_frequency(char *token, double *f) {
    if (token[std::strspn(token, FREQUENCY_CHARS)] != '\0') return false;
    return read_f(f, token) != 0;
}

bool read_level_value(const char *token, double *v) {
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(token, &end);
    return end != token && *end == '\0' && errno == 0 && std::isfinite(*v);
}

int limit_row(double dBm) {
    return l2y(static_cast<int>(std::lround(dBm * HUNDREDTHS)));
}

double level_on(const LimitSegment &s, double f) {
    if (s.f_stop == s.f_start) return std::fmin(s.level_start, s.level_stop);
    return s.level_start +
           (s.level_stop - s.level_start) * (f - s.f_start) / (s.f_stop - s.f_start);
}

bool under_panel(int i, int row) {
    return do_BW && i >= BW_PANEL_LEFT_POINT && row <= BW_PANEL_BOTTOM;
}

// The rows of point x's column that a limit's line takes: its own row and its share of
// the way to each neighbour's, so that a step is drawn as one vertical line that the two
// columns share.
RowRun limit_run(const int *rows, int x) {
    RowRun run;
    const int y = rows[x];
    if (y == NO_ROW) return run;
    run.top = run.bottom = y;
    // Towards the left neighbour this column takes the far half of the step, towards the
    // right one the near half, the middle row included.
    if (x > 0 && rows[x - 1] != NO_ROW && rows[x - 1] != y) {
        const int from = rows[x - 1];
        const int mid = from + (y - from) / 2;
        const int end = mid + (y > from ? 1 : -1);
        run.top = std::min(run.top, end);
        run.bottom = std::max(run.bottom, end);
    }
    if (x < LAST_POINT && rows[x + 1] != NO_ROW) {
        const int mid = y + (rows[x + 1] - y) / 2;
        run.top = std::min(run.top, mid);
        run.bottom = std::max(run.bottom, mid);
    }
    return run;
}

// The mask as the graticule's overlay: every column rebuilt from now on shows it.
void place_overlay(bool shown) {
    set_overlay_colour(MASK_COLOUR);
    for (int x = 0; x < SWEEP_POINTS; x++) {
        RowRun runs[OVERLAY_RUNS];
        if (shown) {
            runs[0] = limit_run(upper_row, x);
            runs[1] = limit_run(lower_row, x);
        }
        set_column_overlay(x, runs);
    }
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

void publish() {
    if (!mask_active())
        status_set_mask(MaskStatus::none, 0, 0);
    else if (!verdict.checked)
        status_set_mask(MaskStatus::waiting, 0, 0);
    else if (verdict.points == 0)
        status_set_mask(MaskStatus::no_points, 0, 0);
    else
        status_set_mask(verdict.failed > 0 ? MaskStatus::fail : MaskStatus::pass,
                        verdict.worst_margin, verdict.worst_f);
}

} // namespace

bool parse_limit_line(char *line, LimitSegment *segment, bool *is_segment, char *why) {
    *is_segment = false;
    if (is_comment(line)) return true;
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
        if (mask->count == MAX_LIMIT_SEGMENTS) {
            std::snprintf(why, sizeof why, "more than %d segments", MAX_LIMIT_SEGMENTS);
            ok = false;
            break;
        }
        mask->segments[mask->count++] = segment;
    }
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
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

bool limits_at(const LimitMask &mask, double f, double *upper, double *lower) {
    *upper = NONE_ABOVE;
    *lower = NONE_BELOW;
    bool covered = false;
    for (int k = 0; k < mask.count; k++) {
        const LimitSegment &s = mask.segments[k];
        if (!(f >= s.f_start && f <= s.f_stop)) continue;
        covered = true;
        const double l = level_on(s, f);
        if (s.kind == LimitKind::upper)
            *upper = std::fmin(*upper, l);
        else
            *lower = std::fmax(*lower, l);
    }
    return covered;
}

double limit_margin(double level, double upper, double lower) {
    return std::fmin(upper - level, level - lower);
}

bool mask_active() {
    return limit_mask.count > 0 && mask_enabled && !classic && !ADC_mode;
}

MaskVerdict mask_verdict() {
    return verdict;
}

bool mask_failed() {
    return mask_active() && verdict.checked && verdict.failed > 0;
}

void mask_sweep_begun(const SweepPass &pass) {
    const SweepGrid &grid = pass.grid;
    mask_on_in_sweep = mask_active();
    pass_points = 0;
    pass_failed = 0;
    if (mask_on_in_sweep) {
        for (int p = 0; p < SWEEP_POINTS; p++) {
            limits_at(limit_mask, grid_frequency(grid, p), &upper_at[p], &lower_at[p]);
            upper_row[p] = std::isfinite(upper_at[p]) ? limit_row(upper_at[p]) : NO_ROW;
            lower_row[p] = std::isfinite(lower_at[p]) ? limit_row(lower_at[p]) : NO_ROW;
        }
    }
    place_overlay(mask_on_in_sweep);
}

void mask_point(const SweepPass &pass, int i, bool measured) {
    if (i == 0) {
        pass_points = 0;
        pass_failed = 0;
    }
    // The mask itself is drawn with the graticule's columns, under the trace.
    if (!measured || !has_reading(pass, i)) return;
    if (upper_row[i] == NO_ROW && lower_row[i] == NO_ROW) return;
    const double margin = limit_margin(pass.trace_r[i], upper_at[i], lower_at[i]);
    if (pass_points == 0 || margin < pass_worst) {
        pass_worst = margin;
        pass_worst_f = pass.trace_f[i];
    }
    ++pass_points;
    if (margin >= 0) return;
    ++pass_failed;
    const int y = l2y(static_cast<int>(std::lround(pass.trace_r[i] * HUNDREDTHS)));
    if (under_panel(i, y)) return;
    setcolor(FAIL_COLOUR);
    line(CRT_LEFT + i, std::max(y - FAIL_MARK_HALF, CRT_TOP + 1), CRT_LEFT + i,
         std::min(y + FAIL_MARK_HALF, CRT_BOTTOM - 1));
}

void mask_pass_ended(const SweepPass &pass) {
    if (!mask_on_in_sweep || !pass.complete) return;
    verdict.checked = true;
    verdict.points = pass_points;
    verdict.failed = pass_failed;
    verdict.worst_margin = pass_worst;
    verdict.worst_f = pass_worst_f;
    publish();
}

void toggle_mask() {
    if (limit_mask.count == 0) return;
    mask_enabled = !mask_enabled;
    // A verdict holds for the mask as it was checked: off and on again starts afresh.
    verdict = MaskVerdict{};
    publish();
}

void show_mask_verdict() {
    publish();
}

void mask_clear() {
    limit_mask.count = 0;
    mask_enabled = true;
    mask_on_in_sweep = false;
    verdict = MaskVerdict{};
    place_overlay(false);
    publish();
}
