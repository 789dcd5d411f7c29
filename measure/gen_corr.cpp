#include "measure/gen_corr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "measure/det_cal.h"
#include "setup/file_writer.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/text_limits.h"
#include "setup/text_pieces.h"

int gen_corr_table[GEN_CORR_ENTRIES];
int gencorr_loaded = 0;

namespace {

constexpr int LINE_LIMIT = 77;

// As "%d" reads it: leading white space, a sign, digits; anything after is ignored. No
// number leaves 0, and a number too large for an entry saturates.
int parse_entry(const char *line) {
    char *end;
    const long value = std::strtol(line, &end, 10);
    if (end == line) return 0;
    if (value < INT_MIN) return INT_MIN;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

bool write_table(FileWriter *file) {
    for (int entry : gen_corr_table)
        if (!fw_printf(file, "%d\n", entry)) return false;
    return true;
}

int report_failure(int err) {
    report_write_failure(CANNOT_WRITE, settings.gen_cal_fname, err);
    return -1;
}

} // namespace

void clear_gen_corr() {
    for (int &entry : gen_corr_table)
        entry = 0;
}

void init_gen_corr() {
    clear_gen_corr();
    if (!settings.do_gencorr) return;
    FILE *file = std::fopen(settings.gen_cal_fname, "r");
    if (file == nullptr) return;
    std::puts("loading generator level correction table...");
    std::fflush(stdout);
    char line[LINE_LIMIT + 1];
    ReadBudget budget = {MAX_GEN_CORR_FILE_BYTES};
    for (int i = 0; i < GEN_CORR_ENTRIES; i++) {
        if (read_cal_line(file, line, LINE_LIMIT, &budget) != 0) break;
        gen_corr_table[i] = parse_entry(line);
    }
    std::fclose(file);
    if (budget.exceeded) {
        // A line that never ends is no table: measuring goes on uncorrected.
        clear_gen_corr();
        char text[PATH_BUF + 64];
        // Through a pointer, which the compiler's length check does not take for the whole
        // settings object: the name ends within its buffer.
        const char *name = settings.gen_cal_fname;
        std::snprintf(text, sizeof text, "\"%s\" is too long: no generator correction.", name);
        report_error(text);
        return;
    }
    gencorr_loaded = 1;
}

int write_gen_lookup() {
    FileWriter file;
    if (!fw_open(&file, settings.gen_cal_fname)) return report_failure(errno);
    if (!write_table(&file)) {
        fw_abandon(&file);
        return report_failure(file.error);
    }
    if (!fw_commit(&file)) return report_failure(file.error);
    return 0;
}

int gen_correct(double f) {
    const double range = settings.gencorr_max_f - settings.gencorr_min_f;
    // The settings loader refuses an empty range; should one slip through, entry 0 holds.
    if (!(range > 0)) return gen_corr_table[0];
    const double pos = (f - settings.gencorr_min_f) / range * GEN_CORR_LAST;
    if (!(pos > 0)) return gen_corr_table[0];
    if (pos >= GEN_CORR_LAST) return gen_corr_table[GEN_CORR_LAST];
    return gen_corr_table[static_cast<int>(pos)];
}
