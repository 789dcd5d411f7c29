#include "sweep/trace_levels.h"
#include "measure/level.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/file_writer.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/text_limits.h"
#include "sweep/lin_sweep.h"

TraceLevels slot_levels[TRACE_SLOTS];
TraceLevels last_pass_levels;

namespace {

// A level at or below this in trace_r is a mark of the sweep, not a reading.

constexpr const char *FILE_TAG = "trolmer trace levels 1";
constexpr const char *CHECKSUM_KEY = "save_checksum";
constexpr const char *SLOT_KEY = "slot";
constexpr const char *END_KEY = "end";
constexpr const char *NO_VALUE = "-";
constexpr const char *DBM_UNIT = "dBm";
constexpr const char *MV_UNIT = "mV";
// A line of the file is far shorter than this; a longer one is not ours.
constexpr int LINE_BUF = 128;
constexpr int MESSAGE_BUF = 2 * PATH_BUF + 100;

constexpr unsigned long long FNV_OFFSET = 14695981039346656037ull;
constexpr unsigned long long FNV_PRIME = 1099511628211ull;

const double NO_LEVEL_VALUE = std::nan("");

bool file_exists(const char *name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

bool companion_name(char *out, size_t size, const char *save_name) {
    const int n = std::snprintf(out, size, "%s%s", save_name, LEVELS_EXT);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool write_slot(FileWriter *file, int slot) {
    const TraceLevels &t = slot_levels[slot];
    bool ok = fw_printf(file, "%s %d %s\n", SLOT_KEY, slot + 1, t.adc ? MV_UNIT : DBM_UNIT);
    for (int p = 0; ok && p < SWEEP_POINTS; p++) {
        if (has_level(t, p))
            ok = fw_printf(file, "%.6f %.2f\n", t.f[p], t.level[p]);
        else
            ok = fw_printf(file, "%.6f %s\n", t.f[p], NO_VALUE);
    }
    return ok;
}

// The next line without its line end; false at the end of the file or for a line too
// long to be one of ours.
bool next_line(FILE *file, char *line) {
    if (std::fgets(line, LINE_BUF, file) == nullptr) return false;
    const size_t n = std::strcspn(line, "\r\n");
    if (line[n] == '\0' && !std::feof(file)) return false;
    line[n] = '\0';
    return true;
}

// A whole token as a finite number.
bool whole_number(const char *text, double *v) {
    if (text == nullptr || text[0] == '\0') return false;
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(*v);
}

bool read_point(FILE *file, TraceLevels *t, int p) {
    char line[LINE_BUF];
    if (!next_line(file, line)) return false;
    char *save = nullptr;
    const char *f = strtok_r(line, " ", &save);
    const char *level = strtok_r(nullptr, " ", &save);
    if (strtok_r(nullptr, " ", &save) != nullptr) return false;
    if (!whole_number(f, &t->f[p])) return false;
    if (level != nullptr && std::strcmp(level, NO_VALUE) == 0) {
        t->level[p] = NO_LEVEL_VALUE;
        return true;
    }
    return whole_number(level, &t->level[p]);
}

// Reads the slots into levels; false when the file is not a whole companion file.
bool read_slots(FILE *file, TraceLevels *levels) {
    char line[LINE_BUF];
    for (;;) {
        if (!next_line(file, line)) return false;
        if (std::strcmp(line, END_KEY) == 0) return true;
        int slot = 0;
        char unit[LINE_BUF];
        char key[LINE_BUF];
        if (std::sscanf(line, "%127s %d %127s", key, &slot, unit) != 3) return false;
        if (std::strcmp(key, SLOT_KEY) != 0 || slot < 1 || slot > TRACE_SLOTS) return false;
        TraceLevels &t = levels[slot - 1];
        if (std::strcmp(unit, DBM_UNIT) == 0)
            t.adc = false;
        else if (std::strcmp(unit, MV_UNIT) == 0)
            t.adc = true;
        else
            return false;
        for (int p = 0; p < SWEEP_POINTS; p++)
            if (!read_point(file, &t, p)) return false;
        t.valid = true;
    }
}

enum class Companion { MATCHES, OTHER_SAVE_FILE, DAMAGED };

Companion read_companion(FILE *file, unsigned long long checksum, TraceLevels *levels) {
    char line[LINE_BUF];
    if (!next_line(file, line) || std::strcmp(line, FILE_TAG) != 0) return Companion::DAMAGED;
    if (!next_line(file, line)) return Companion::DAMAGED;
    char key[LINE_BUF];
    unsigned long long sum = 0;
    if (std::sscanf(line, "%127s %llx", key, &sum) != 2 || std::strcmp(key, CHECKSUM_KEY) != 0)
        return Companion::DAMAGED;
    if (sum != checksum) return Companion::OTHER_SAVE_FILE;
    return read_slots(file, levels) ? Companion::MATCHES : Companion::DAMAGED;
}

SweepGrid pass_grid{false, 0, 0};

// The companion's levels, held here until the whole file has been read.
TraceLevels read_buffer[TRACE_SLOTS];

} // namespace

void levels_sweep_begun(const SweepGrid &grid) {
    pass_grid = grid;
}

void take_pass_levels(TraceLevels *t) {
    t->valid = true;
    t->adc = ADC_mode != 0;
    // Stepped as the sweeps step, so the frequencies are those the points were read at.
    double f = pass_grid.start;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        t->f[p] = f;
        f = pass_grid.log ? f * pass_grid.step : f + pass_grid.step;
        t->level[p] = has_reading(p) ? trace_r[p] : NO_LEVEL_VALUE;
    }
    // In ADC mode a level counts millivolts in the place of hundredths of a dB.
    if (t->adc)
        for (int p = 0; p < SWEEP_POINTS; p++)
            t->level[p] *= HUNDREDTHS;
}

void keep_last_pass() {
    take_pass_levels(&last_pass_levels);
}

void drop_slot_levels(int slot) {
    if (slot >= 0 && slot < TRACE_SLOTS) slot_levels[slot].valid = false;
}

unsigned long long save_file_checksum(const unsigned char *bytes, size_t n) {
    unsigned long long h = FNV_OFFSET;
    for (size_t i = 0; i < n; i++) {
        h ^= bytes[i];
        h *= FNV_PRIME;
    }
    return h;
}

bool write_levels_file(const char *save_name, unsigned long long checksum) {
    char name[PATH_BUF];
    if (!companion_name(name, sizeof name, save_name)) return false;
    // Without levels there is nothing to keep, unless an older file would stay behind.
    bool any = false;
    for (const TraceLevels &t : slot_levels)
        any = any || t.valid;
    if (!any && !file_exists(name)) return true;
    FileWriter file;
    if (!fw_open(&file, name)) return false;
    bool ok = fw_printf(&file, "%s\n%s %016llx\n", FILE_TAG, CHECKSUM_KEY, checksum);
    for (int slot = 0; ok && slot < TRACE_SLOTS; slot++)
        if (slot_levels[slot].valid) ok = write_slot(&file, slot);
    ok = ok && fw_printf(&file, "%s\n", END_KEY);
    if (!ok) {
        fw_abandon(&file);
        return false;
    }
    return fw_commit(&file);
}

bool read_levels_file(const char *save_name, unsigned long long checksum) {
    for (TraceLevels &t : slot_levels)
        t.valid = false;
    char name[PATH_BUF];
    if (!companion_name(name, sizeof name, save_name)) return false;
    FILE *file = open_trace_memory_file(name);
    if (file == nullptr) return false;
    for (TraceLevels &t : read_buffer)
        t.valid = false;
    const Companion got = read_companion(file, checksum, read_buffer);
    std::fclose(file);
    if (got != Companion::MATCHES) {
        char s[MESSAGE_BUF];
        std::snprintf(s, sizeof s,
                      got == Companion::OTHER_SAVE_FILE
                          ? "Trace levels in \"%s\" belong to another \"%s\": ignored."
                          : "Trace levels in \"%s\" cannot be read beside \"%s\": ignored.",
                      name, save_name);
        user_message(s, 0);
        return false;
    }
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        slot_levels[slot] = read_buffer[slot];
    return true;
}

FILE *open_trace_memory_file(const char *name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    FILE *file = nullptr;
    if (fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode) && flags >= 0 &&
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}
