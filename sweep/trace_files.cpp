#include "sweep/trace_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "display/keyboard.h"
#include "display/text_output.h"
#include "setup/file_writer.h"
#include "setup/messages.h"
#include "setup/settings.h"
#include "setup/text_limits.h"
#include "setup/text_pieces.h"
#include "sweep/trace.h"
#include "sweep/trace_levels.h"

namespace {

constexpr int MESSAGE_BUF = 81;
constexpr int MESSAGE_MS = 1000;

// A data line is taken in pieces of at most this many characters, its line end included.
constexpr int PIECE_CHARS = 9;
constexpr char COMMENT_MARK = '*';

// The save file: the shown flags of all slots, then their rows, as 16-bit values.
constexpr int VALUE_BYTES = 2;
constexpr int SAVE_FILE_VALUES = TRACE_SLOTS + TRACE_SLOTS * SWEEP_POINTS;
constexpr int SAVE_FILE_BYTES = SAVE_FILE_VALUES * VALUE_BYTES;
static_assert(SAVE_FILE_BYTES == 6432);

unsigned char save_image[SAVE_FILE_BYTES];

// The writers return false with errno telling why.
bool write_slot_file(int traceno, const char *fname) {
    FileWriter file;
    if (!fw_open(&file, fname)) return false;
    for (int p = 0; p < SWEEP_POINTS; p++) {
        if (!fw_printf(&file, "%d\n", trace_mem[traceno][p])) {
            fw_abandon(&file);
            errno = file.error;
            return false;
        }
    }
    return fw_commit(&file);
}

bool write_save_file(const char *fname) {
    FileWriter file;
    if (!fw_open(&file, fname)) return false;
    if (!fw_write(&file, save_image, sizeof save_image)) {
        fw_abandon(&file);
        errno = file.error;
        return false;
    }
    return fw_commit(&file);
}

enum class Piece {
    NONE,    // the file has nothing left
    PARTIAL, // the piece filled up before its line ended
    LINE,    // the piece ends its line (or the file)
};

// What is left to read of the trace text file: a file larger than any real one (a comment
// that never ends) is refused.
ReadBudget trace_budget = {MAX_TRACE_FILE_BYTES};

// The next piece of a text line: at most PIECE_CHARS characters, a line end (LF or CR LF)
// counting as one of them. The line end and every CR are dropped.
Piece read_piece(FILE *file, char *w) {
    const int n = read_string_piece(file, w, PIECE_CHARS, &trace_budget);
    if (n < 0) return Piece::NONE;
    if (n == PIECE_CHARS) {
        // A line end right behind a full piece still belongs to it when it is the end.
        const int c = std::getc(file);
        if (c == EOF) return Piece::LINE;
        std::ungetc(c, file);
        return Piece::PARTIAL;
    }
    return Piece::LINE;
}

// The next data line's first integer; false when the file ends first or the line holds
// no integer. Comment lines are skipped whole, however long they are.
bool read_data_value(FILE *file, int16_t *value) {
    char w[PIECE_CHARS + 1];
    Piece piece;
    for (;;) {
        piece = read_piece(file, w);
        if (piece == Piece::NONE) return false;
        if (w[0] != COMMENT_MARK) break;
        while (piece == Piece::PARTIAL)
            piece = read_piece(file, w);
    }
    int v;
    if (std::sscanf(w, "%d", &v) != 1) return false;
    if (v < INT16_MIN) v = INT16_MIN;
    if (v > INT16_MAX) v = INT16_MAX;
    *value = static_cast<int16_t>(v);
    return true;
}

void put_value(unsigned char *at, int value) {
    const auto u = static_cast<uint16_t>(value);
    at[0] = static_cast<unsigned char>(u & 0xFF);
    at[1] = static_cast<unsigned char>(u >> 8);
}

int16_t get_value(const unsigned char *at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

int row_value_index(int slot, int point) {
    return TRACE_SLOTS + slot * SWEEP_POINTS + point;
}

} // namespace

void write_trace(int traceno, const char *fname) {
    if (traceno < 0 || traceno >= TRACE_SLOTS) return;
    char s[MESSAGE_BUF];
    std::snprintf(s, sizeof s, "Writing trace %d to \"%s\"...", traceno + 1, fname);
    gr_mesg(s);
    if (!write_slot_file(traceno, fname)) {
        report_write_failure(CANNOT_WRITE, fname, errno);
        return;
    }
    delay(MESSAGE_MS);
    gr_mesg("");
}

int read_trace(int traceno, const char *fname) {
    if (traceno < 0 || traceno >= TRACE_SLOTS) return -1;
    char s[MESSAGE_BUF];
    std::snprintf(s, sizeof s, "Reading trace %d from \"%s\"...", traceno + 1, fname);
    gr_mesg(s);
    // The rows change from here on: the levels of the last store no longer belong to them.
    drop_slot_levels(traceno);
    int succ = -1;
    FILE *file = std::fopen(fname, "r");
    if (file == nullptr) {
        std::snprintf(s, sizeof s, "Cannot open \"%s\" for input!", fname);
        gr_mesg(s);
    } else {
        succ = 0;
        trace_budget = {MAX_TRACE_FILE_BYTES};
        for (int i = 0; i < SWEEP_POINTS; i++) {
            if (!read_data_value(file, &trace_mem[traceno][i])) {
                if (trace_budget.exceeded)
                    std::snprintf(s, sizeof s, "Trace file too long before line %d!", i + 1);
                else
                    std::snprintf(s, sizeof s, "Cannot read data on line %d!", i + 1);
                gr_mesg(s);
                succ = -1;
                break;
            }
        }
        std::fclose(file);
    }
    delay(MESSAGE_MS);
    gr_mesg("");
    return succ;
}

void store_traces() {
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        put_value(save_image + slot * VALUE_BYTES, trace_mem_on[slot] ? 1 : 0);
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        for (int p = 0; p < SWEEP_POINTS; p++)
            put_value(save_image + row_value_index(slot, p) * VALUE_BYTES, trace_mem[slot][p]);

    // A save that fails leaves the previous file; the traces of this run are lost, so the
    // user is told (on the console: the screen is closed by now).
    if (!write_save_file(settings.savetrace_fname)) {
        report_write_failure(CANNOT_WRITE, settings.savetrace_fname, errno);
        return;
    }
    // The levels beside the rows: an addition, in a file of their own, beside a save file
    // that is a file (a device such as /dev/null, or a pipe, has no place beside it).
    struct stat st;
    const bool save_is_file = stat(settings.savetrace_fname, &st) == 0 && S_ISREG(st.st_mode);
    if (!settings.classic && save_is_file &&
        !write_levels_file(settings.savetrace_fname,
                           save_file_checksum(save_image, sizeof save_image))) {
        const int err = errno;
        char name[PATH_BUF + MESSAGE_BUF];
        // Through a pointer, which the compiler's length check does not take for the whole
        // settings object: the name ends within its buffer.
        const char *save_name = settings.savetrace_fname;
        std::snprintf(name, sizeof name, "%s%s", save_name, LEVELS_EXT);
        report_write_failure(CANNOT_WRITE, name, err);
    }
}

void read_traces() {
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        trace_mem_on[slot] = 0;
    FILE *file = open_trace_memory_file(settings.savetrace_fname);
    if (file == nullptr) return;
    // A short file fills what it holds; anything beyond the slots is ignored.
    const size_t got = std::fread(save_image, 1, sizeof save_image, file);
    std::fclose(file);
    const int values = static_cast<int>(got / VALUE_BYTES);
    // Levels only beside a whole save file: a short one holds rows of no store.
    if (!settings.classic && got == sizeof save_image)
        read_levels_file(settings.savetrace_fname, save_file_checksum(save_image, got));

    for (int slot = 0; slot < TRACE_SLOTS && slot < values; slot++)
        trace_mem_on[slot] = get_value(save_image + slot * VALUE_BYTES) != 0 ? 1 : 0;
    for (int slot = 0; slot < TRACE_SLOTS; slot++) {
        for (int p = 0; p < SWEEP_POINTS; p++) {
            const int index = row_value_index(slot, p);
            if (index >= values) return;
            trace_mem[slot][p] = get_value(save_image + index * VALUE_BYTES);
        }
    }
}
