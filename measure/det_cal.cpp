#include "measure/det_cal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "measure/level.h"
#include "setup/exit_status.h"
#include "setup/messages.h"
#include "setup/parsers.h"
#include "setup/settings.h"
#include "setup/text_pieces.h"

double min_freq, max_freq, freq_incr;
double max_level, min_level, level_incr;
int f_entries;
int lev_entries;
int det_cal[MAX_LEV_ENTRIES][MAX_F_ENTRIES];

namespace {

constexpr int HEADER_LINE_LIMIT = 77;
constexpr int ROW_LINE_LIMIT = 997;
constexpr int HEADER_KEYS = 6;
constexpr double MIN_LEVEL_INCR = 0.1;
constexpr int MIN_F_ENTRIES = 2;
constexpr double KHZ_PER_MHZ = 1000.0;
constexpr double TENTHS = 10.0;
constexpr int COUNT_MAX = 65535; // cells and readings are 16-bit counts

// The header keys in the order a line is compared with them.
struct HeaderKey {
    const char *name;
    double *value;
};
const HeaderKey header_keys[HEADER_KEYS] = {
    {"level_incr", &level_incr}, {"max_level", &max_level}, {"min_level", &min_level},
    {"freq_incr", &freq_incr},   {"min_freq", &min_freq},   {"max_freq", &max_freq},
};

// What is left to read of the file: a calibration larger than any real one is refused.
ReadBudget budget = {MAX_CAL_FILE_BYTES};
constexpr const char *TOO_LONG = "\nERROR: calibration data too long!";

// Closes the file after an error in it; the result is the status of the fatal error.
int give_up(FILE *file) {
    std::fclose(file);
    std::fflush(stdout);
    return EXIT_FATAL_STARTUP;
}

// Prints text as a line and gives up.
int fail(FILE *file, const char *text) {
    std::puts(text);
    return give_up(file);
}

bool is_comment(const char *line) {
    return line[0] == '*';
}

// The next header line: neither a comment nor empty. False at the end of the file.
bool read_header_line(FILE *file, char *line) {
    while (read_cal_line(file, line, HEADER_LINE_LIMIT, &budget) == 0)
        if (!is_comment(line) && line[0] != 0) return true;
    return false;
}

int read_header(FILE *file) {
    int successes = 0;
    for (int n = 0; n < HEADER_KEYS; n++) {
        char line[HEADER_LINE_LIMIT + 1];
        if (!read_header_line(file, line)) break;
        for (const HeaderKey &key : header_keys) {
            if (strncasecmp(line, key.name, std::strlen(key.name)) != 0) continue;
            // A value that is no finite number would make every later step meaningless.
            if (read_f(key.value, line) && std::isfinite(*key.value)) successes++;
            break;
        }
    }
    return successes;
}

int fail_header(FILE *file) {
    std::puts("\nERROR: invalid header in calibration data:");
    std::printf("  min_freq: %5.1fMHz\n", min_freq);
    std::printf("  max_freq: %5.1fMHz\n", max_freq);
    std::printf(" freq_incr: %5.1fMHz\n", freq_incr);
    std::printf(" min_level: %5.1fdBm\n", min_level);
    std::printf(" max_level: %5.1fdBm\n", max_level);
    std::printf("level_incr: %5.1fdBm\n", level_incr);
    return give_up(file);
}

// A file value becomes tenths of a count; values beyond the 16-bit count range saturate.
int cell_value(double x) {
    const double tenths = settings.frac_adc ? std::trunc(x * TENTHS + 0.5) : std::trunc(x) * TENTHS;
    if (tenths <= 0) return 0;
    if (tenths >= COUNT_MAX) return COUNT_MAX;
    return static_cast<int>(tenths);
}

// The next row line: lines beginning with '*' are skipped; none left gives an empty line.
void read_row_line(FILE *file, char *line) {
    do {
        if (read_cal_line(file, line, ROW_LINE_LIMIT, &budget) != 0) {
            line[0] = 0;
            return;
        }
    } while (is_comment(line));
}

// The rows read, or -1 after an error in them was reported.
int read_rows(FILE *file) {
    int rows = 0;
    for (double level = max_level; !(level < min_level); level += level_incr) {
        char line[ROW_LINE_LIMIT + 1];
        read_row_line(file, line);
        const char *p = line;
        for (int c = 0; c < f_entries; c++) {
            char *end;
            const double x = std::strtod(p, &end);
            if (budget.exceeded) {
                std::puts(TOO_LONG);
                return -1;
            }
            if (end == p || !std::isfinite(x)) {
                std::printf("\nERROR: bad data format in %d. row, %d. column.\n", rows + 1, c + 1);
                return -1;
            }
            det_cal[rows][c] = cell_value(x);
            p = end;
        }
        rows++;
        if (rows >= MAX_LEV_ENTRIES) {
            std::puts("\nERROR: too many level entries in calibration data!");
            return -1;
        }
    }
    return rows;
}

unsigned cell(int r, int f_index) {
    return static_cast<uint16_t>(det_cal[r][f_index]);
}

double row_level(int r) {
    return max_level + r * level_incr;
}

} // namespace

int read_cal_line(FILE *file, char *buf, int limit, ReadBudget *budget) {
    return read_string_piece(file, buf, limit, budget) < 0 ? -1 : 0;
}

int init_det_cal() {
    FILE *file = std::fopen(settings.det_cal_fname, "r");
    if (file == nullptr) {
        std::printf("ERROR: cannot open '%s' for detector calibration.\n", settings.det_cal_fname);
        std::fflush(stdout);
        return EXIT_FATAL_STARTUP;
    }
    std::printf("loading detector calibration table...");
    std::fflush(stdout);

    budget = {MAX_CAL_FILE_BYTES};
    const int header_keys_read = read_header(file);
    if (budget.exceeded) return fail(file, TOO_LONG);
    if (header_keys_read != HEADER_KEYS) return fail_header(file);
    if (std::fabs(level_incr) < MIN_LEVEL_INCR)
        return fail(file, "\nERROR: level increment too small in calibration data!");
    if ((min_level - max_level) / level_incr < 0)
        return fail(file, "\nERROR: inconsistent level increment sign in calibration data!");
    if (freq_incr == 0) {
        f_entries = 1;
    } else {
        // Checked as a double: an absurd step must not reach the integer conversion.
        const double columns = (max_freq - min_freq) / freq_incr + 1;
        if (!(columns >= MIN_F_ENTRIES && columns < MAX_F_ENTRIES + 1))
            return fail(file, "\nERROR: invalid frequency step in calibration data!");
        f_entries = static_cast<int>(columns);
    }

    const int rows = read_rows(file);
    if (rows < 0) return give_up(file);
    // The conversion needs at least one row; max_level below min_level gives none.
    if (rows == 0) return fail(file, "\nERROR: no level entries in calibration data!");
    std::fclose(file);

    console_clear_line();
    lev_entries = rows;
    std::printf("%d lines read.\n", lev_entries);
    std::fflush(stdout);
    return 0;
}

int get_level(unsigned AD_val, int f_index) {
    const int last = lev_entries - 1;
    if (last < 0 || f_index < 0 || f_index >= MAX_F_ENTRIES) return NO_LEVEL;
    const unsigned ad = static_cast<uint16_t>(AD_val);
    const unsigned floor_count = cell(last, f_index);

    double level;
    if (ad >= cell(0, f_index)) {
        level = max_level;
    } else if (ad <= floor_count) {
        // At or below the floor: the highest row that already reads the floor.
        int r = last;
        while (r > 1 && cell(r - 1, f_index) <= floor_count)
            r--;
        level = row_level(r);
    } else {
        int m = last;
        while (m > 2 && cell(m - 1, f_index) <= floor_count)
            m--;
        int i = m;
        while (i > 0 && cell(i, f_index) <= ad)
            i--;
        // cell(m) lies below the reading, so j stops at m at the latest.
        int j = i;
        while (j < m && cell(j, f_index) > ad)
            j++;
        const unsigned t_i = cell(i, f_index);
        const unsigned t_j = cell(j, f_index);
        if (t_j == ad || t_j == t_i) {
            level = row_level(j);
        } else {
            const uint16_t above = static_cast<uint16_t>(t_i - ad);
            const uint16_t below = static_cast<uint16_t>(ad - t_j);
            const uint16_t width = static_cast<uint16_t>(t_i - t_j);
            level = (above * row_level(j) + below * row_level(i)) / width;
        }
    }
    const int result = trunc_level(level * HUNDREDTHS);
    return trunc_level(result + HUNDREDTHS * settings.ext_atten);
}

int det_level(unsigned AD_val, double f) {
    if (lev_entries < 1) return NO_LEVEL;
    if (f_entries <= 1) return get_level(AD_val, 0);
    const double F = f / KHZ_PER_MHZ;
    const int last_pair = f_entries - 2;
    int lo;
    if (F <= min_freq) {
        lo = 0;
    } else if (F >= max_freq) {
        lo = last_pair;
    } else {
        // Past the last column but short of max_freq the last two columns serve, as above it.
        const double pos = (F - min_freq) / freq_incr;
        lo = pos < last_pair ? (pos > 0 ? static_cast<int>(pos) : 0) : last_pair;
    }
    const int hi = lo + 1;
    const double w_lo = (min_freq + hi * freq_incr - F) / freq_incr;
    const double w_hi = (F - (min_freq + lo * freq_incr)) / freq_incr;
    return trunc_level(get_level(AD_val, lo) * w_lo + get_level(AD_val, hi) * w_hi);
}
