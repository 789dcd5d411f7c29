#include "sweep/trace_levels.h"
#include "measure/level.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/file_writer.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/text_limits.h"
#include "setup/text_pieces.h"
#include "sweep/pass_normalize.h"
#include "sweep/sweep_pass.h"

TraceLevels slot_levels[TRACE_SLOTS];
TraceLevels last_pass_levels;

namespace {

constexpr const char *FILE_TAG = "trolmer trace levels 1";
constexpr const char *CHECKSUM_KEY = "save_checksum";
constexpr const char *SLOT_KEY = "slot";
constexpr const char *END_KEY = "end";
constexpr const char *NO_VALUE = "-";
constexpr const char *DBM_UNIT = "dBm";
constexpr const char *MV_UNIT = "mV";
// A line of the file is far shorter than this; a longer one is not ours.
constexpr int LINE_CHARS = 127;
constexpr int LINE_BUF = LINE_CHARS + 1;
constexpr int MESSAGE_BUF = 2 * PATH_BUF + 100;

constexpr unsigned long long FNV_OFFSET = 14695981039346656037ull;
constexpr unsigned long long FNV_PRIME = 1099511628211ull;

const double NO_LEVEL_VALUE = std::nan("");

unsigned long last_serial = 0;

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

// The companion file as it is read: a file larger than any companion (a device, levels
// repeated without end) runs out its budget and is refused.
struct LevelsInput {
    FILE *file;
    ReadBudget budget;
};

// The next line without its line end; false at the end of the file, past its budget or
// for a line too long to be one of ours.
bool next_line(LevelsInput *in, char *line) {
    const int n = read_string_piece(in->file, line, LINE_CHARS, &in->budget);
    return n >= 0 && n < LINE_CHARS && !in->budget.exceeded;
}

// A whole token as a finite number.
bool whole_number(const char *text, double *v) {
    if (text == nullptr || text[0] == '\0') return false;
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(*v);
}

bool read_point(LevelsInput *file, TraceLevels *t, int p) {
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
bool read_slots(LevelsInput *file, TraceLevels *levels) {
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
        t.serial = ++last_serial;
    }
}

enum class Companion { MATCHES, OTHER_SAVE_FILE, DAMAGED, TOO_LONG };

Companion read_companion(LevelsInput *file, unsigned long long checksum, TraceLevels *levels) {
    char line[LINE_BUF];
    if (!next_line(file, line) || std::strcmp(line, FILE_TAG) != 0) return Companion::DAMAGED;
    if (!next_line(file, line)) return Companion::DAMAGED;
    char key[LINE_BUF];
    unsigned long long sum = 0;
    if (std::sscanf(line, "%127s %llx", key, &sum) != 2 || std::strcmp(key, CHECKSUM_KEY) != 0)
        return Companion::DAMAGED;
    if (sum != checksum) return Companion::OTHER_SAVE_FILE;
    if (read_slots(file, levels)) return Companion::MATCHES;
    return file->budget.exceeded ? Companion::TOO_LONG : Companion::DAMAGED;
}

// Placing a memory's levels on the screen of the sweep call under way.

constexpr int LAST = SWEEP_POINTS - 1;
// Frequencies closer than this are one: the companion file keeps them to 1e-6 kHz.
constexpr double SAME_FREQUENCY_KHZ = 1e-6;
// Frequencies this close (relative) are the same point of the same sweep.
constexpr double SAME_FREQUENCY = 1e-9;
// Far beyond any screen's levels, within an int's range.
constexpr double LEVEL_VALUE_LIMIT = 1e9;

// Of each point of the memory being placed, the nearest point at or before it, and at or
// after it, that holds a level; -1 where there is none.
int level_before[SWEEP_POINTS];
int level_after[SWEEP_POINTS];

// Where f lies among the memory's points, as a point number with a fraction; false
// outside them, or when they span no frequencies. They run one way, up or down.
bool position_of(const TraceLevels &t, double f, double *u) {
    const bool rising = t.f[LAST] >= t.f[0];
    const auto at = [&t, rising](int k) { return rising ? t.f[k] : t.f[LAST - k]; };
    if (!(at(LAST) - at(0) > SAME_FREQUENCY_KHZ)) return false;
    if (!(f >= at(0) - SAME_FREQUENCY_KHZ && f <= at(LAST) + SAME_FREQUENCY_KHZ)) return false;
    f = std::clamp(f, at(0), at(LAST));
    int lo = 0, hi = LAST;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (at(mid) <= f)
            lo = mid;
        else
            hi = mid;
    }
    const double width = at(hi) - at(lo);
    const double v = lo + (width > 0 ? (f - at(lo)) / width : 0.0);
    if (!std::isfinite(v)) return false;
    // Frequencies out of order (a file edited by hand) give some place, never one outside.
    *u = std::clamp(rising ? v : LAST - v, 0.0, static_cast<double>(LAST));
    return true;
}

// The memory's level at point position u, straight between the points around it that hold
// levels: a point without one between two with one was skipped by its pass (the first
// pass of a sweep call reads no level there). NaN where the memory has none on one side.
double level_at(const TraceLevels &t, double u) {
    const int before = level_before[static_cast<int>(std::floor(u))];
    const int after = level_after[static_cast<int>(std::ceil(u))];
    if (before < 0 || after < 0) return NO_LEVEL_VALUE;
    if (before == after) return t.level[before];
    return t.level[before] + (t.level[after] - t.level[before]) * (u - before) / (after - before);
}

int row_of(double level, bool adc) {
    const double value =
        std::clamp(adc ? level : level * HUNDREDTHS, -LEVEL_VALUE_LIMIT, LEVEL_VALUE_LIMIT);
    return l2y(static_cast<int>(std::lround(value)));
}

// The slot's rows from its levels, at the columns of their frequencies on the sweep call's
// grid and the rows of the display now, less the level the live trace is shown relative
// to. Nothing where the screen shows other frequencies than the memory holds, or other
// units (a memory in dBm on the ADC display).
void place_rows(int slot, const double *grid_f) {
    const TraceLevels &t = slot_levels[slot];
    int16_t *rows = trace_mem[slot];
    if (t.adc != (settings.ADC_mode != 0)) {
        for (int p = 0; p < SWEEP_POINTS; p++)
            rows[p] = NO_ROW;
        return;
    }
    for (int p = 0, last = -1; p < SWEEP_POINTS; p++) {
        if (has_level(t, p)) last = p;
        level_before[p] = last;
    }
    for (int p = LAST, next = -1; p >= 0; p--) {
        if (has_level(t, p)) next = p;
        level_after[p] = next;
    }
    const bool same_points = levels_on_grid(t, grid_f);
    for (int x = 0; x < SWEEP_POINTS; x++) {
        double u = x;
        const bool placed = same_points || position_of(t, grid_f[x], &u);
        const double level = placed ? level_at(t, u) - normalize_offset(x) : NO_LEVEL_VALUE;
        rows[x] = static_cast<int16_t>(std::isnan(level) ? NO_ROW : row_of(level, t.adc));
    }
}

// The companion's levels, held here until the whole file has been read.
TraceLevels read_buffer[TRACE_SLOTS];

} // namespace

bool levels_on_grid(const TraceLevels &t, const double *grid_f) {
    for (int p = 0; p < SWEEP_POINTS; p++)
        if (!(std::fabs(t.f[p] - grid_f[p]) <= SAME_FREQUENCY_KHZ)) return false;
    return true;
}

bool same_frequencies(const double *a, const double *b) {
    for (int p = 0; p < SWEEP_POINTS; p++)
        if (std::fabs(a[p] - b[p]) > SAME_FREQUENCY * std::fmax(std::fabs(a[p]), 1.0)) return false;
    return true;
}

void levels_sweep_begun(const SweepPass &pass) {
    // The classic screen keeps every memory at the rows it was stored at.
    if (settings.classic) return;
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        if (slot_levels[slot].valid) place_rows(slot, pass.grid_f);
}

int level_row(double level, bool adc) {
    return std::isnan(level) ? NO_ROW : row_of(level, adc);
}

namespace {

// r: the pass's trace_r or raw_r, which hold their marks at the same points.
void take_levels_of(const SweepPass &pass, const double *r, TraceLevels *t) {
    t->valid = true;
    t->serial = ++last_serial;
    t->adc = pass.settings.ADC_mode != 0;
    // Stepped as the sweeps step, so the frequencies are those the points were read at.
    for (int p = 0; p < SWEEP_POINTS; p++) {
        t->f[p] = pass.grid_f[p];
        t->level[p] = r[p] > NO_READING ? r[p] : NO_LEVEL_VALUE;
    }
    // In ADC mode a level counts millivolts in the place of hundredths of a dB.
    if (t->adc)
        for (int p = 0; p < SWEEP_POINTS; p++)
            t->level[p] *= HUNDREDTHS;
}

} // namespace

void take_pass_levels(const SweepPass &pass, TraceLevels *t) {
    take_levels_of(pass, pass.trace_r, t);
}

void take_pass_raw_levels(const SweepPass &pass, TraceLevels *t) {
    take_levels_of(pass, pass.raw_r, t);
}

void levels_pass_ended(const SweepPass &pass) {
    if (pass.complete) take_pass_levels(pass, &last_pass_levels);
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
    if (!companion_name(name, sizeof name, save_name)) {
        errno = ENAMETOOLONG;
        return false;
    }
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
        errno = file.error;
        return false;
    }
    return fw_commit(&file);
}

bool read_levels_file(const char *save_name, unsigned long long checksum) {
    for (TraceLevels &t : slot_levels)
        t.valid = false;
    char name[PATH_BUF];
    if (!companion_name(name, sizeof name, save_name)) return false;
    // A pipe is neither read nor waited for (see open_trace_memory_file).
    LevelsInput in = {open_trace_memory_file(name), {MAX_TRACE_LEVELS_FILE_BYTES}};
    if (in.file == nullptr) return false;
    for (TraceLevels &t : read_buffer)
        t.valid = false;
    const Companion got = read_companion(&in, checksum, read_buffer);
    std::fclose(in.file);
    if (got != Companion::MATCHES) {
        char s[MESSAGE_BUF];
        if (got == Companion::TOO_LONG)
            std::snprintf(s, sizeof s,
                          "Trace levels in \"%s\" are too long: a levels file holds at most %ld "
                          "bytes; ignored.",
                          name, MAX_TRACE_LEVELS_FILE_BYTES);
        else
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
