#include "setup/file_writer_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "setup/text_limits.h"

namespace {

// The kernel's own limit on links followed in one path.
constexpr int MAX_LINK_HOPS = 40;
// A folder where anyone may make a name but only its owner may take one away.
constexpr mode_t OPEN_TO_ALL = S_ISVTX | S_IWOTH;

bool too_long() {
    errno = ENAMETOOLONG;
    return false;
}

// Whether the link (as lstat saw it) that stands in folder may be followed.
bool may_follow(const char *folder, const struct stat &link) {
    struct stat dir;
    if (stat(folder[0] == '\0' ? "." : folder, &dir) != 0) return false;
    if ((dir.st_mode & OPEN_TO_ALL) != OPEN_TO_ALL) return true;
    return link.st_uid == dir.st_uid || link.st_uid == geteuid();
}

// Appends name (n characters) to the path out of length *len.
bool append_name(char *out, size_t *len, const char *name, size_t n) {
    const bool slash = *len > 0 && out[*len - 1] != '/';
    if (*len + (slash ? 1 : 0) + n >= PATH_BUF) return too_long();
    if (slash) out[(*len)++] = '/';
    std::memcpy(out + *len, name, n);
    *len += n;
    out[*len] = '\0';
    return true;
}

// Goes up one folder. out holds no links, so its parent is found by its text alone.
bool go_up(char *out, size_t *len) {
    if (*len == 1 && out[0] == '/') return true; // the root is its own parent
    const char *slash = std::strrchr(out, '/');
    const char *last = slash == nullptr ? out : slash + 1;
    // Above the current folder, or above a folder already above it.
    if (*len == 0 || std::strcmp(last, "..") == 0) return append_name(out, len, "..", 2);
    *len = slash == nullptr ? 0 : slash == out ? 1 : static_cast<size_t>(slash - out);
    out[*len] = '\0';
    return true;
}

} // namespace

bool resolve_links(const char *path, char *out) {
    char rest[PATH_BUF];
    const size_t path_len = std::strlen(path);
    if (path_len >= PATH_BUF) return too_long();
    std::memcpy(rest, path, path_len + 1);
    size_t len = 0;
    out[0] = '\0';
    if (rest[0] == '/') {
        out[len++] = '/';
        out[len] = '\0';
    }
    size_t pos = 0;
    int hops = 0;
    bool slash_at_end = false;
    for (;;) {
        while (rest[pos] == '/')
            pos++;
        if (rest[pos] == '\0') break;
        size_t end = pos;
        while (rest[end] != '\0' && rest[end] != '/')
            end++;
        size_t after = end;
        while (rest[after] == '/')
            after++;
        const bool last = rest[after] == '\0';
        slash_at_end = last && after > end;
        const char *name = rest + pos;
        const size_t n = end - pos;
        pos = end;
        if (n == 1 && name[0] == '.') continue;
        if (n == 2 && name[0] == '.' && name[1] == '.') {
            if (!go_up(out, &len)) return false;
            continue;
        }
        const size_t folder_len = len;
        if (!append_name(out, &len, name, n)) return false;
        struct stat st;
        if (lstat(out, &st) != 0) {
            if (errno == ENOENT && last) break; // the file still to be made
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > MAX_LINK_HOPS) {
                errno = ELOOP;
                return false;
            }
            char link[PATH_BUF];
            const ssize_t got = readlink(out, link, sizeof link);
            if (got < 0) return false;
            const size_t link_len = static_cast<size_t>(got);
            if (link_len >= sizeof link) return too_long();
            len = folder_len;
            out[len] = '\0';
            if (!may_follow(out, st)) {
                errno = EACCES;
                return false;
            }
            // The link's text takes its place in what is left to follow; an absolute one
            // starts again from the root, a relative one from the link's folder.
            const size_t tail = std::strlen(rest + end);
            if (link_len + tail >= sizeof rest) return too_long();
            std::memmove(rest + link_len, rest + end, tail + 1);
            std::memcpy(rest, link, link_len);
            if (link[0] == '/') {
                len = 1;
                out[0] = '/';
                out[1] = '\0';
            }
            pos = 0;
            continue;
        }
        if (!last && !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    if (slash_at_end && (len == 0 || out[len - 1] != '/')) {
        if (len + 1 >= PATH_BUF) return too_long();
        out[len++] = '/';
        out[len] = '\0';
    }
    return true;
}
