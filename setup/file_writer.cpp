#include "setup/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {

constexpr const char *TEMP_MARK = ".trolmer-";
constexpr size_t RANDOM_CHARS = 6;
constexpr char NAME_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t NAME_CHAR_COUNT = sizeof NAME_CHARS - 1;
// Tries at a free random name before giving up: a clash is already unlikely once.
constexpr int NAME_TRIES = 100;
// The kernel's own limit on links followed in one path.
constexpr int MAX_LINK_HOPS = 40;
constexpr mode_t MODE_BITS = 07777;
// A new file gets what a plain open gives it (less the umask and as default ACLs say).
constexpr mode_t NEW_FILE_MODE = 0666;
// A replacement stays private until the old file's modes are on it.
constexpr mode_t TEMP_MODE = 0600;

void fail(FileWriter *w, int err) {
    if (w->error == 0) w->error = err != 0 ? err : EIO;
}

bool copy_path(char *dst, const char *src, size_t src_len) {
    if (src_len >= PATH_BUF) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(dst, src, src_len);
    dst[src_len] = '\0';
    return true;
}

// Length of the folder part of path, its last '/' included (0: the current folder).
size_t folder_length(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// out = the file path names once every symbolic link on the way is followed; that file
// need not exist yet (a link may name a file still to be made).
bool resolve_links(const char *path, char *out) {
    if (!copy_path(out, path, std::strlen(path))) return false;
    for (int hop = 0; hop < MAX_LINK_HOPS; hop++) {
        struct stat st;
        if (lstat(out, &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) return true;
        char link[PATH_BUF];
        const ssize_t n = readlink(out, link, sizeof link);
        if (n < 0) return false;
        if (static_cast<size_t>(n) >= sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        // A relative link is read from the folder that holds it.
        const size_t keep = link[0] == '/' ? 0 : folder_length(out);
        if (keep + static_cast<size_t>(n) >= PATH_BUF) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(out + keep, link, static_cast<size_t>(n));
        out[keep + static_cast<size_t>(n)] = '\0';
    }
    errno = ELOOP;
    return false;
}

// The folder part of path as a name to open ("." for the current folder).
void folder_of(const char *path, size_t folder_len, char *out) {
    if (folder_len == 0) {
        std::strcpy(out, ".");
        return;
    }
    std::memcpy(out, path, folder_len);
    out[folder_len] = '\0';
}

void fill_random(char *out, size_t n) {
    unsigned char bytes[RANDOM_CHARS];
    if (getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
        // Without the kernel's randomness the name need only differ: O_EXCL still makes
        // sure the file is new.
        static unsigned long counter = 0;
        struct timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                            static_cast<unsigned long>(getpid()) << 20 ^ ++counter << 40;
        for (size_t i = 0; i < n; i++, mix >>= 6)
            bytes[i] = static_cast<unsigned char>(mix);
    }
    for (size_t i = 0; i < n; i++)
        out[i] = NAME_CHARS[bytes[i] % NAME_CHAR_COUNT];
}

// The temporary name of base: "." base TEMP_MARK and RANDOM_CHARS of NAME_CHARS.
bool is_temp_name(const char *entry, const char *base) {
    const size_t base_len = std::strlen(base);
    const size_t mark_len = std::strlen(TEMP_MARK);
    if (entry[0] != '.' || std::strncmp(entry + 1, base, base_len) != 0) return false;
    const char *tail = entry + 1 + base_len;
    if (std::strncmp(tail, TEMP_MARK, mark_len) != 0) return false;
    tail += mark_len;
    if (std::strlen(tail) != RANDOM_CHARS) return false;
    return std::strspn(tail, NAME_CHARS) == RANDOM_CHARS;
}

// Removes the temporary files of target that runs killed while writing it left behind:
// only regular files of our own, of exactly that name pattern, that no writer at work
// holds locked.
void remove_stale_temps(const char *target, size_t folder_len) {
    char folder[PATH_BUF];
    folder_of(target, folder_len, folder);
    const char *base = target + folder_len;
    const int dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return; // nothing to tidy where nothing can be listed
    DIR *dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        close(dir_fd);
        return;
    }
    const uid_t me = geteuid();
    while (const dirent *entry = readdir(dir)) {
        if (!is_temp_name(entry->d_name, base)) continue;
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        int fd = openat(dir_fd, entry->d_name, O_RDONLY | flags);
        if (fd < 0) fd = openat(dir_fd, entry->d_name, O_WRONLY | flags);
        if (fd < 0) continue;
        struct stat held, named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == me &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            unlinkat(dir_fd, entry->d_name, 0) != 0) {
            // Left for a later write to try again.
        }
        close(fd);
    }
    closedir(dir);
}

// Creates w->temp beside w->target, new; returns its descriptor, or -1 with errno.
int create_temp(FileWriter *w, size_t folder_len, mode_t mode) {
    const char *base = w->target + folder_len;
    const int n =
        std::snprintf(w->temp, sizeof w->temp, "%.*s.%s%s%*s", static_cast<int>(folder_len),
                      w->target, base, TEMP_MARK, static_cast<int>(RANDOM_CHARS), "");
    if (n < 0 || n >= static_cast<int>(sizeof w->temp)) {
        w->temp[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    char *tail = w->temp + n - RANDOM_CHARS;
    for (int i = 0; i < NAME_TRIES; i++) {
        fill_random(tail, RANDOM_CHARS);
        const int fd = open(w->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    w->temp[0] = '\0';
    return -1;
}

// Gives the new file the old one's modes and, where we may, its owner and group.
bool keep_attributes(int fd, const struct stat &old) {
    // Only root can hand a file to another user; a user may still keep its group.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The file becomes ours, as any file we write anew.
    }
    // After the owner: a change of owner clears the set-id bits.
    return fchmod(fd, old.st_mode & MODE_BITS) == 0;
}

// In a sticky folder (such as /tmp) only the owner may replace a file.
bool folder_forbids_replacing(const char *target, size_t folder_len, const struct stat &old) {
    const uid_t me = geteuid();
    if (me == 0 || old.st_uid == me) return false;
    char folder[PATH_BUF];
    folder_of(target, folder_len, folder);
    struct stat st;
    return stat(folder, &st) == 0 && (st.st_mode & S_ISVTX) != 0 && st.st_uid != me;
}

bool attach_stream(FileWriter *w, int fd) {
    w->file = fdopen(fd, "wb");
    if (w->file != nullptr) return true;
    const int err = errno;
    close(fd);
    errno = err;
    return false;
}

// Opens target itself for writing, as a plain open would: an existing file (emptied), or
// with create only a new one.
bool open_in_place(FileWriter *w, bool create) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_EXCL : O_TRUNC);
    const int fd = open(w->target, flags, NEW_FILE_MODE);
    if (fd < 0) return false;
    struct stat st;
    // A device or a pipe has nothing to sync; a regular file must be on the disk.
    w->sync = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!attach_stream(w, fd)) {
        const int err = errno;
        if (create) unlink(w->target);
        errno = err;
        return false;
    }
    w->created = create;
    return true;
}

// Removes what the writer made: the temporary file, or the file it created in place.
void discard(FileWriter *w) {
    if (w->replace && unlink(w->temp) != 0) {
        // Already gone; a stale one is tidied by the next write.
    }
    if (w->created && unlink(w->target) != 0) {
        // As above.
    }
    w->replace = false;
    w->created = false;
}

} // namespace

bool fw_open(FileWriter *w, const char *path) {
    *w = FileWriter{};
    if (path[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    const size_t path_len = std::strlen(path);
    // The kernel's view first: it follows every link, those of /proc that name no path too.
    struct stat old;
    const bool exists = stat(path, &old) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(old.st_mode))
        return copy_path(w->target, path, path_len) && open_in_place(w, false);

    if (!resolve_links(path, w->target)) return false;
    const size_t folder_len = folder_length(w->target);
    if (w->target[folder_len] == '\0') {
        errno = EISDIR;
        return false;
    }
    if (exists) {
        // Refused exactly when opening it for writing is refused.
        const int probe = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) return false;
        struct stat named;
        const bool named_file = fstat(probe, &old) == 0 && S_ISREG(old.st_mode) &&
                                stat(w->target, &named) == 0 && named.st_dev == old.st_dev &&
                                named.st_ino == old.st_ino;
        if (close(probe) != 0) {
            // Nothing was written through it.
        }
        // A file that no path names (a deleted file behind a link of /proc) can only be
        // written as a plain open would.
        if (!named_file) return copy_path(w->target, path, path_len) && open_in_place(w, false);
        if (folder_forbids_replacing(w->target, folder_len, old)) return open_in_place(w, false);
    }

    remove_stale_temps(w->target, folder_len);
    const int fd = create_temp(w, folder_len, exists ? TEMP_MODE : NEW_FILE_MODE);
    if (fd < 0) {
        // A folder we may not write, or a name too long for the temporary's mark.
        if (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG)
            return open_in_place(w, !exists);
        return false;
    }
    // Held until the commit, so that no other run takes the file for a stale one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Where the filesystem has no locks, only that guard is lost.
    }
    if (exists && !keep_attributes(fd, old)) {
        const int err = errno;
        close(fd);
        unlink(w->temp);
        errno = err;
        return false;
    }
    if (!attach_stream(w, fd)) {
        const int err = errno;
        unlink(w->temp);
        errno = err;
        return false;
    }
    w->replace = true;
    w->sync = true;
    return true;
}

bool fw_write(FileWriter *w, const void *data, size_t n) {
    if (w->file == nullptr) {
        errno = EBADF;
        return false;
    }
    if (w->error == 0 && n > 0) {
        errno = 0;
        if (std::fwrite(data, 1, n, w->file) != n) fail(w, errno);
    }
    errno = w->error;
    return w->error == 0;
}

bool fw_printf(FileWriter *w, const char *format, ...) {
    if (w->file == nullptr) {
        errno = EBADF;
        return false;
    }
    if (w->error == 0) {
        va_list args;
        va_start(args, format);
        errno = 0;
        if (std::vfprintf(w->file, format, args) < 0) fail(w, errno);
        va_end(args);
    }
    errno = w->error;
    return w->error == 0;
}

bool fw_commit(FileWriter *w) {
    if (w->file == nullptr) {
        errno = EBADF;
        return false;
    }
    if (w->error == 0 && std::fflush(w->file) != 0) fail(w, errno);
    if (w->error == 0 && w->sync && fsync(fileno(w->file)) != 0) fail(w, errno);
    if (std::fclose(w->file) != 0) fail(w, errno);
    w->file = nullptr;
    if (w->error == 0 && w->replace && std::rename(w->temp, w->target) != 0) fail(w, errno);
    if (w->error != 0) {
        discard(w);
        errno = w->error;
        return false;
    }
    w->replace = false;
    w->created = false;
    return true;
}

void fw_abandon(FileWriter *w) {
    if (w->file == nullptr) return;
    if (std::fclose(w->file) != 0) {
        // The contents are dropped in any case.
    }
    w->file = nullptr;
    discard(w);
}
