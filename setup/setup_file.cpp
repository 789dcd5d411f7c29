#include "setup/setup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "setup/file_writer.h"
#include "setup/messages.h"
#include "setup/text_limits.h"
#include "setup/text_pieces.h"

char prefix[PATH_BUF] = "";
char SET_FNAME[PATH_BUF] = "";
int demo = 0;
bool setup_file_too_long = false;

namespace {

// A value holds at most PIECE_CHARS characters less the key and the separator.
constexpr int VALUE_BUF = 80;
constexpr const char *DATA_MARK = "[DATA]";
constexpr size_t DATA_MARK_LEN = 6;
constexpr size_t READ_CHUNK = 8192;
// The rewrite holds the whole file in memory: the settings area and whatever follows it.
constexpr off_t MAX_REWRITE_BYTES = 16L << 20;

struct Piece {
    char text[PIECE_CHARS]; // without the line end; may hold NUL bytes
    int length;
    LineEnd end;
};

// Reads the next piece. False when the file has nothing left (or cannot be read, or the
// budget, when one is given, has run out).
bool read_piece(FILE *in, Piece *piece, ReadBudget *budget = nullptr) {
    piece->length = read_text_piece(in, piece->text, PIECE_CHARS, &piece->end, budget);
    return piece->length >= 0;
}

bool is_comment(const Piece &piece) {
    return piece.length > 0 && piece.text[0] == '*';
}

bool is_data_mark(const Piece &piece) {
    return piece.length >= static_cast<int>(DATA_MARK_LEN) &&
           std::memcmp(piece.text, DATA_MARK, DATA_MARK_LEN) == 0;
}

bool same_letter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

bool matches_key(const Piece &piece, const char *key, size_t key_len) {
    if (static_cast<size_t>(piece.length) < key_len) return false;
    for (size_t i = 0; i < key_len; i++)
        if (!same_letter(piece.text[i], key[i])) return false;
    return true;
}

const char *line_end_text(LineEnd end) {
    switch (end) {
    case LineEnd::lf:
        return "\n";
    case LineEnd::crlf:
        return "\r\n";
    case LineEnd::none:
        break;
    }
    return "";
}

// The line end of the physical line a piece without one belongs to, found by reading on
// to it; fallback when the line has none (the last line of the file).
LineEnd end_of_physical_line(FILE *in, LineEnd fallback) {
    long pos = std::ftell(in);
    if (pos < 0) return fallback;
    LineEnd found = fallback;
    int prev = EOF;
    for (int c = std::getc(in); c != EOF; prev = c, c = std::getc(in)) {
        if (c == '\n') {
            found = prev == '\r' ? LineEnd::crlf : LineEnd::lf;
            break;
        }
    }
    std::clearerr(in);
    if (std::fseek(in, pos, SEEK_SET) != 0) return fallback;
    return found;
}

// The length of value as it is written: it ends at a line end, so it can never add a
// line of its own.
size_t value_length(const char *value) {
    return std::strcspn(value, "\r\n");
}

// Whether the rewritten line "line.key=line.value" begins with key.
bool rewritten_begins_with(const SetValue &line, const char *key, size_t key_len) {
    const size_t k = std::strlen(line.key);
    const size_t v = value_length(line.value);
    if (key_len > k + 1 + v) return false;
    for (size_t i = 0; i < key_len; i++) {
        const char c = i < k ? line.key[i] : i == k ? '=' : line.value[i - k - 1];
        if (!same_letter(c, key[i])) return false;
    }
    return true;
}

// The new value a piece gets, or nullptr when it stays: the keys are taken in their order,
// each over the line as the ones before it left it, as separate rewrites one after the
// other would.
const SetValue *new_value_of(const Piece &piece, const SetValue *values, size_t n) {
    if (is_comment(piece)) return nullptr;
    const SetValue *chosen = nullptr;
    for (size_t i = 0; i < n; i++) {
        const char *key = values[i].key;
        const size_t key_len = std::strlen(key);
        if (chosen == nullptr ? matches_key(piece, key, key_len)
                              : rewritten_begins_with(*chosen, key, key_len))
            chosen = &values[i];
    }
    return chosen;
}

// Copies in to out piece by piece, every piece of a key replaced by "key=value".
bool copy_with_new_values(FILE *in, FileWriter *out, const SetValue *values, size_t n) {
    LineEnd last_end = LineEnd::lf;
    Piece piece;
    while (read_piece(in, &piece)) {
        bool ok;
        const SetValue *value = new_value_of(piece, values, n);
        if (value != nullptr) {
            LineEnd end = piece.end;
            if (end == LineEnd::none) end = end_of_physical_line(in, last_end);
            const char *eol = line_end_text(end);
            ok = fw_write(out, value->key, std::strlen(value->key)) && fw_write(out, "=", 1) &&
                 fw_write(out, value->value, value_length(value->value)) &&
                 fw_write(out, eol, std::strlen(eol));
        } else {
            const char *eol = line_end_text(piece.end);
            ok = fw_write(out, piece.text, static_cast<size_t>(piece.length)) &&
                 fw_write(out, eol, std::strlen(eol));
        }
        if (!ok) return false;
        if (piece.end != LineEnd::none) last_end = piece.end;
    }
    return std::ferror(in) == 0;
}

// The whole setup file, read before anything is written. False for anything but a
// regular file (a device or a pipe is never rewritten, nor waited for) and for a file
// larger than any setup file.
bool read_whole_file(const char *path, std::vector<char> *text) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    FILE *in = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_REWRITE_BYTES ||
        (in = fdopen(fd, "rb")) == nullptr) {
        close(fd);
        return false;
    }
    char chunk[READ_CHUNK];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 &&
           text->size() <= static_cast<size_t>(MAX_REWRITE_BYTES))
        text->insert(text->end(), chunk, chunk + n);
    // One that grew while it was read is not taken either.
    const bool ok = std::ferror(in) == 0 && text->size() <= static_cast<size_t>(MAX_REWRITE_BYTES);
    return std::fclose(in) == 0 && ok;
}

// Puts the old contents back into a setup file that was rewritten in place and failed.
void restore_in_place(const std::vector<char> &old) {
    FileWriter out;
    if (!fw_open(&out, SET_FNAME)) return;
    if (fw_write(&out, old.data(), old.size()))
        fw_commit(&out);
    else
        fw_abandon(&out);
}

// The work file is the file writer's temporary file beside the setup file: the new
// contents are complete there before they replace the old ones, all keys at once.
bool rewrite_setup_file(const SetValue *values, size_t n) {
    std::vector<char> old;
    if (!read_whole_file(SET_FNAME, &old)) return false;
    FileWriter out;
    if (!fw_open(&out, SET_FNAME)) return false;
    // Where the setup file cannot be replaced, it is rewritten in place.
    const bool in_place = !out.replace;
    bool ok = true;
    // An empty file has no lines to copy (and is no stream to read from memory).
    if (!old.empty()) {
        FILE *in = fmemopen(old.data(), old.size(), "rb");
        ok = in != nullptr && copy_with_new_values(in, &out, values, n);
        if (in != nullptr && std::fclose(in) != 0) ok = false;
    }
    if (ok) {
        ok = fw_commit(&out);
    } else {
        fw_abandon(&out);
    }
    // Only a copy over the old contents that failed part way has changed them.
    if (!ok && in_place) restore_in_place(old);
    return ok;
}

} // namespace

char *get_set_string(const char *key) {
    static char value[VALUE_BUF];
    value[0] = '\0';
    size_t key_len = std::strlen(key);
    if (key_len == 0) return value;
    FILE *in = std::fopen(SET_FNAME, "rb");
    if (in == nullptr) return value;
    Piece piece;
    ReadBudget budget = {MAX_SETUP_FILE_BYTES};
    while (read_piece(in, &piece, &budget)) {
        if (is_comment(piece)) continue;
        if (matches_key(piece, key, key_len)) {
            // The separator is skipped whatever it is; the value ends at a CR, a line feed
            // or a NUL byte.
            int n = 0;
            for (int i = static_cast<int>(key_len) + 1; i < piece.length; i++) {
                char c = piece.text[i];
                if (c == '\r' || c == '\n' || c == '\0') break;
                value[n++] = c;
            }
            value[n] = '\0';
            break;
        }
        if (is_data_mark(piece)) break;
    }
    if (budget.exceeded) setup_file_too_long = true;
    if (std::fclose(in) != 0) {
        // Nothing was written; what has been read stands.
    }
    return value;
}

void update_set_strings(const SetValue *values, size_t n) {
    if (demo != 0) return;
    // An empty key would match every line: it names nothing to rewrite.
    std::vector<SetValue> keys;
    for (size_t i = 0; i < n; i++)
        if (values[i].key[0] != '\0') keys.push_back(values[i]);
    // Without a setup file or a key there is nothing to rewrite.
    if (SET_FNAME[0] == '\0' || keys.empty()) return;
    if (!rewrite_setup_file(keys.data(), keys.size())) report_error(UPDATE_FAILED);
}

void update_set_string(const char *key, const char *new_value) {
    const SetValue value = {key, new_value};
    update_set_strings(&value, 1);
}

bool file_opens(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return false;
    struct stat st;
    bool usable = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
    if (std::fclose(f) != 0) usable = false;
    return usable;
}

bool join_path(char *dst, size_t size, const char *dir, const char *name) {
    size_t a = std::strlen(dir);
    size_t b = std::strlen(name);
    if (a + b + 1 > size) {
        if (size > 0) dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, dir, a);
    std::memcpy(dst + a, name, b + 1);
    return true;
}
