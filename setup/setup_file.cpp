#include "setup/setup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

bool is_data_mark(const char *text, int length) {
    return length >= static_cast<int>(DATA_MARK_LEN) &&
           std::memcmp(text, DATA_MARK, DATA_MARK_LEN) == 0;
}

bool same_letter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

bool matches_key(const char *text, int length, const char *key, size_t key_len) {
    if (static_cast<size_t>(length) < key_len) return false;
    for (size_t i = 0; i < key_len; i++)
        if (!same_letter(text[i], key[i])) return false;
    return true;
}

bool matches_key(const Piece &piece, const char *key, size_t key_len) {
    return matches_key(piece.text, piece.length, key, key_len);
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

// The whole setup file, read before anything is written (a setup file that has to be
// rewritten in place is emptied first). 0, or the errno of what failed: anything but a
// regular file (a device or a pipe is never rewritten, nor waited for) and a file larger
// than any setup file are refused.
int read_whole_file(const char *path, std::vector<char> *text) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st;
    int err = fstat(fd, &st) != 0              ? errno
              : S_ISDIR(st.st_mode)            ? EISDIR
              : !S_ISREG(st.st_mode)           ? ENOTSUP
              : st.st_size > MAX_REWRITE_BYTES ? EFBIG
                                               : 0;
    FILE *in = err == 0 ? fdopen(fd, "rb") : nullptr;
    if (in == nullptr) {
        if (err == 0) err = errno;
        close(fd);
        return err;
    }
    char chunk[READ_CHUNK];
    size_t n;
    errno = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 &&
           text->size() <= static_cast<size_t>(MAX_REWRITE_BYTES))
        text->insert(text->end(), chunk, chunk + n);
    if (std::ferror(in) != 0) err = errno != 0 ? errno : EIO;
    // One that grew while it was read is not taken either.
    else if (text->size() > static_cast<size_t>(MAX_REWRITE_BYTES))
        err = EFBIG;
    if (std::fclose(in) != 0 && err == 0) err = errno;
    return err;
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
// contents are complete there before they replace the old ones, all keys at once. 0, or the
// errno of what failed.
int rewrite_setup_file(const SetValue *values, size_t n) {
    struct stat st;
    if (stat(SET_FNAME, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // Only a regular file is a setup file to rewrite; a device or a pipe never is.
    if (!S_ISREG(st.st_mode)) return ENOTSUP;
    // A file larger than any setup file is no setup file of ours to rewrite.
    if (st.st_size > MAX_REWRITE_BYTES) return EFBIG;
    std::vector<char> old;
    int err = read_whole_file(SET_FNAME, &old);
    if (err != 0) return err;
    FileWriter out;
    if (!fw_open(&out, SET_FNAME)) return errno;
    // Where the setup file cannot be replaced, it is rewritten in place.
    const bool in_place = !out.replace;
    // An empty file has no lines to copy (and is no stream to read from memory).
    if (!old.empty()) {
        FILE *in = fmemopen(old.data(), old.size(), "rb");
        if (in == nullptr)
            err = errno;
        else if (!copy_with_new_values(in, &out, values, n))
            err = out.error != 0 ? out.error : EIO;
        if (in != nullptr && std::fclose(in) != 0 && err == 0) err = EIO;
    }
    if (err == 0) {
        if (!fw_commit(&out)) err = errno;
    } else {
        fw_abandon(&out);
    }
    // Only a copy over the old contents that failed part way has changed them.
    if (err != 0 && in_place) restore_in_place(old);
    return err;
}

// The setup file's settings area in its pieces; every lookup scans them by the rules of a
// lookup in the file. Kept are only the pieces a lookup can stop at: comments and empty
// pieces never match a key. While a hold is on (start-up's loading) the file is read once
// for all its lookups, again only when it is another one or has changed since (its
// identity, size or time) or after a rewrite of ours; outside a hold every lookup reads the
// file as it is then. A setup file that is not a regular file (a pipe, a device) gives its
// contents once: its pieces stay for the run.
struct HeldPiece {
    size_t at; // in HeldPieces::text
    int length;
};
struct HeldPieces {
    bool held = false;
    bool stream = false;
    bool exceeded = false; // the settings area ran past MAX_SETUP_FILE_BYTES
    char path[PATH_BUF] = "";
    struct stat st = {};
    std::vector<char> text;
    std::vector<HeldPiece> pieces;
};
HeldPieces held;
int holds = 0; // setup_file_hold calls not yet released

bool same_file(const struct stat &a, const struct stat &b, bool stream) {
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
    return stream || (a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
                      a.st_mtim.tv_nsec == b.st_mtim.tv_nsec);
}

// Whether the pieces held are path's as it is now. Looking at a pipe does not wait for its
// writer, as opening it does.
bool held_now(const char *path) {
    struct stat st;
    return held.held && std::strcmp(held.path, path) == 0 && stat(path, &st) == 0 &&
           same_file(held.st, st, held.stream);
}

// Whether the pieces held serve a lookup of path now.
bool held_serves(const char *path) {
    return (holds > 0 || held.stream) && held_now(path);
}

// Reads path's settings area into held, up to and with its "[DATA]" line, or as far as the
// limit lets a lookup read.
void hold_pieces(FILE *in, const char *path, const struct stat &st) {
    held.text.clear();
    held.pieces.clear();
    Piece piece;
    ReadBudget budget = {MAX_SETUP_FILE_BYTES};
    while (read_piece(in, &piece, &budget)) {
        if (piece.length == 0 || is_comment(piece)) continue;
        held.pieces.push_back({held.text.size(), piece.length});
        held.text.insert(held.text.end(), piece.text, piece.text + piece.length);
        if (is_data_mark(piece.text, piece.length)) break;
    }
    held.exceeded = budget.exceeded;
    held.stream = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    held.st = st;
    std::snprintf(held.path, sizeof held.path, "%s", path);
    held.held = true;
    if (held.stream && demo == 0) {
        char text[PATH_BUF + 80];
        std::snprintf(text, sizeof text,
                      "Setup file '%s' is not a regular file: it is read once and nothing "
                      "is written back to it.",
                      path);
        user_message(text, 0);
    }
}

// path's pieces, read now unless those held are still its own; nullptr when it does not
// open.
const HeldPieces *pieces_of(const char *path) {
    if (held_serves(path)) return &held;
    held.held = false;
    FILE *in = std::fopen(path, "rb");
    if (in == nullptr) return nullptr;
    struct stat st;
    if (fstat(fileno(in), &st) == 0) hold_pieces(in, path, st);
    if (std::fclose(in) != 0) {
        // Nothing was written; what has been read stands.
    }
    return held.held ? &held : nullptr;
}

bool stream_held_for(const char *path) {
    return held_now(path) && held.stream;
}

} // namespace

void setup_file_hold() {
    holds++;
}

void setup_file_release() {
    if (holds > 0) holds--;
}

char *get_set_string(const char *key) {
    static char value[VALUE_BUF];
    value[0] = '\0';
    size_t key_len = std::strlen(key);
    if (key_len == 0) return value;
    const HeldPieces *h = pieces_of(SET_FNAME);
    if (h == nullptr) return value;
    for (const HeldPiece &piece : h->pieces) {
        const char *text = h->text.data() + piece.at;
        if (matches_key(text, piece.length, key, key_len)) {
            // The separator is skipped whatever it is; the value ends at a CR, a line feed
            // or a NUL byte.
            int n = 0;
            for (int i = static_cast<int>(key_len) + 1; i < piece.length; i++) {
                char c = text[i];
                if (c == '\r' || c == '\n' || c == '\0') break;
                value[n++] = c;
            }
            value[n] = '\0';
            return value;
        }
        if (is_data_mark(text, piece.length)) return value;
    }
    if (h->exceeded) setup_file_too_long = true;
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
    // A setup file read as a stream has nowhere to be written back to (see HeldPieces).
    if (stream_held_for(SET_FNAME)) return;
    const int err = rewrite_setup_file(keys.data(), keys.size());
    held.held = false;
    if (err != 0) report_write_failure(UPDATE_FAILED, SET_FNAME, err);
}

void update_set_string(const char *key, const char *new_value) {
    const SetValue value = {key, new_value};
    update_set_strings(&value, 1);
}

bool setup_file_opens(const char *path) {
    const HeldPieces *h = pieces_of(path);
    return h != nullptr && !S_ISDIR(h->st.st_mode);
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
