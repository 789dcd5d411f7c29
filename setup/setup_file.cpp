#include "setup/setup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/messages.h"
#include "setup/text_limits.h"
#include "setup/text_pieces.h"

char prefix[PATH_BUF] = "";
char SET_FNAME[PATH_BUF] = "";
int demo = 0;

namespace {

// A value holds at most PIECE_CHARS characters less the key and the separator.
constexpr int VALUE_BUF = 80;
constexpr const char *DATA_MARK = "[DATA]";
constexpr size_t DATA_MARK_LEN = 6;
constexpr const char *TEMP_SUFFIX = ".XXXXXX";
constexpr mode_t MODE_BITS = 07777;
constexpr size_t COPY_CHUNK = 8192;

struct Piece {
    char text[PIECE_CHARS]; // without the line end; may hold NUL bytes
    int length;
    LineEnd end;
};

// Reads the next piece. False when the file has nothing left (or cannot be read).
bool read_piece(FILE *in, Piece *piece) {
    piece->length = read_text_piece(in, piece->text, PIECE_CHARS, &piece->end);
    return piece->length >= 0;
}

bool is_comment(const Piece &piece) {
    return piece.length > 0 && piece.text[0] == '*';
}

bool is_data_mark(const Piece &piece) {
    return piece.length >= static_cast<int>(DATA_MARK_LEN) &&
           std::memcmp(piece.text, DATA_MARK, DATA_MARK_LEN) == 0;
}

bool matches_key(const Piece &piece, const char *key, size_t key_len) {
    if (static_cast<size_t>(piece.length) < key_len) return false;
    for (size_t i = 0; i < key_len; i++) {
        if (std::tolower(static_cast<unsigned char>(piece.text[i])) !=
            std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    }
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

bool write_all(FILE *out, const char *data, size_t length) {
    return std::fwrite(data, 1, length, out) == length;
}

// Copies in to out piece by piece, every piece of key replaced by "key=value".
bool copy_with_new_value(FILE *in, FILE *out, const char *key, const char *new_value) {
    size_t key_len = std::strlen(key);
    // The value ends at a line end, so it can never add a line of its own.
    size_t value_len = std::strcspn(new_value, "\r\n");
    LineEnd last_end = LineEnd::lf;
    Piece piece;
    while (read_piece(in, &piece)) {
        bool ok;
        if (!is_comment(piece) && matches_key(piece, key, key_len)) {
            LineEnd end = piece.end;
            if (end == LineEnd::none) end = end_of_physical_line(in, last_end);
            ok = write_all(out, key, key_len) && write_all(out, "=", 1) &&
                 write_all(out, new_value, value_len);
            const char *eol = line_end_text(end);
            ok = ok && write_all(out, eol, std::strlen(eol));
        } else {
            const char *eol = line_end_text(piece.end);
            ok = write_all(out, piece.text, static_cast<size_t>(piece.length)) &&
                 write_all(out, eol, std::strlen(eol));
        }
        if (!ok) return false;
        if (piece.end != LineEnd::none) last_end = piece.end;
    }
    return std::ferror(in) == 0;
}

// Gives the new file the old one's permissions and, where allowed, its owner.
bool keep_attributes(int fd, const struct stat &old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only a privileged user may hand a file to someone else; the file stays ours.
    }
    return fchmod(fd, old.st_mode & MODE_BITS) == 0;
}

// Closes a stream whose contents must be on disk; false when anything failed.
bool finish_stream(FILE *out, bool ok, int fd) {
    ok = ok && std::fflush(out) == 0 && fsync(fd) == 0;
    return std::fclose(out) == 0 && ok;
}

// The setup file lies on another filesystem than the work file: copy the work file to a
// temporary file next to the setup file and rename that over it.
bool replace_through_neighbour(const char *target, const struct stat &old) {
    char temp[PATH_BUF];
    if (!join_path(temp, sizeof temp, target, TEMP_SUFFIX)) return false;
    int fd = mkstemp(temp);
    if (fd < 0) return false;
    FILE *out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        unlink(temp);
        return false;
    }
    bool ok = keep_attributes(fd, old);
    FILE *in = std::fopen(WORK_FNAME, "rb");
    if (in == nullptr) {
        ok = false;
    } else {
        char chunk[COPY_CHUNK];
        size_t n;
        while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            ok = write_all(out, chunk, n);
        ok = ok && std::ferror(in) == 0;
        ok = std::fclose(in) == 0 && ok;
    }
    ok = finish_stream(out, ok, fd);
    ok = ok && std::rename(temp, target) == 0;
    if (!ok) unlink(temp);
    return ok;
}

// Creates the work file afresh: a file or link of that name is removed first, so the
// contents never go through a link to somewhere else.
FILE *create_work_file(const struct stat &setup) {
    struct stat existing;
    if (lstat(WORK_FNAME, &existing) == 0) {
        // A setup file that is itself named like the work file is never removed.
        if (existing.st_dev == setup.st_dev && existing.st_ino == setup.st_ino) return nullptr;
        if (!S_ISDIR(existing.st_mode) && unlink(WORK_FNAME) != 0) return nullptr;
    }
    int fd = open(WORK_FNAME, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    FILE *out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        unlink(WORK_FNAME);
    }
    return out;
}

bool rewrite_setup_file(const char *key, const char *new_value) {
    // Through a symbolic link the target is what gets replaced.
    char target[PATH_MAX];
    if (realpath(SET_FNAME, target) == nullptr) return false;
    struct stat old;
    if (stat(target, &old) != 0 || !S_ISREG(old.st_mode) || access(target, W_OK) != 0) return false;

    FILE *in = std::fopen(target, "rb");
    if (in == nullptr) return false;
    FILE *out = create_work_file(old);
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    int fd = fileno(out);
    bool ok = copy_with_new_value(in, out, key, new_value);
    ok = std::fclose(in) == 0 && ok;
    ok = ok && keep_attributes(fd, old);
    ok = finish_stream(out, ok, fd);
    if (ok && std::rename(WORK_FNAME, target) == 0) return true;
    ok = ok && errno == EXDEV && replace_through_neighbour(target, old);
    unlink(WORK_FNAME);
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
    while (read_piece(in, &piece)) {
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
    if (std::fclose(in) != 0) {
        // Nothing was written; what has been read stands.
    }
    return value;
}

void update_set_string(const char *key, const char *new_value) {
    if (demo != 0) return;
    // Without a setup file or a key there is nothing to rewrite.
    if (SET_FNAME[0] == '\0' || key[0] == '\0') return;
    if (!rewrite_setup_file(key, new_value)) report_error(UPDATE_FAILED);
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
