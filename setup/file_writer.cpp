#include "setup/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "setup/file_writer_links.h"
#include "setup/file_writer_waits.h"

namespace {

constexpr const char *TEMP_MARK = ".trolmer-";
constexpr size_t RANDOM_CHARS = 6;
constexpr char NAME_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t NAME_CHAR_COUNT = sizeof NAME_CHARS - 1;
// Tries at a free random name before giving up: a clash is already unlikely once.
constexpr int NAME_TRIES = 100;
constexpr mode_t MODE_BITS = 07777;
// A new file gets what a plain open gives it (less the umask and as default ACLs say).
constexpr mode_t NEW_FILE_MODE = 0666;
// A replacement stays private until the old file's modes are on it.
constexpr mode_t TEMP_MODE = 0600;
// The access ACL, as the kernel keeps it; one larger than ACL_BUF (some 500 entries) is
// kept by writing the file in place.
constexpr const char *ACL_XATTR = "system.posix_acl_access";
constexpr size_t ACL_BUF = 4096;
// What the copy over a file written in place moves at a time.
constexpr size_t COPY_CHUNK = 16384;

void fail(FileWriter *w, int err) {
    if (w->error == 0) w->error = err != 0 ? err : EIO;
}

// Closes fd on a failure path, keeping the failure's errno.
bool close_failing(int fd) {
    const int err = errno;
    if (close(fd) != 0) {
        // Nothing was written through it.
    }
    errno = err;
    return false;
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

// Removes the temporary files of base in the folder dir_fd that runs killed while writing
// left behind: only regular files of our own, of exactly that name pattern, that nobody
// holds. The caller holds the folder exclusively, so no writer is between making its
// temporary file and holding it: one that nobody holds has lost its writer.
void remove_stale_temps(int dir_fd, const char *base) {
    const int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return; // nothing to tidy where nothing can be listed
    DIR *dir = fdopendir(list_fd);
    if (dir == nullptr) {
        close_failing(list_fd);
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

// Creates w->temp beside w->target, new, and holds it until it is renamed or removed;
// returns its descriptor, or -1 with errno. Stale temporary files are tidied first.
//
// The folder is held while the file is made: shared by the writers making theirs, and
// exclusively by a writer tidying up (which skips the tidying rather than wait), so that a
// file just made and not yet held is never taken for one left behind.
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
    char folder[PATH_BUF];
    folder_of(w->target, folder_len, folder);
    const int dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        if (flock(dir_fd, LOCK_EX | LOCK_NB) == 0) remove_stale_temps(dir_fd, base);
        if (!lock_waiting(dir_fd, LOCK_SH)) {
            // Where the folder cannot be held (no locks there, a writer that never lets go)
            // the file is made all the same; only the moment before it is held is open.
        }
    }
    char *tail = w->temp + n - RANDOM_CHARS;
    int fd = -1;
    for (int i = 0; i < NAME_TRIES && fd < 0; i++) {
        fill_random(tail, RANDOM_CHARS);
        fd = open(w->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    const int err = errno;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Where the filesystem has no locks, only that guard is lost.
    }
    if (dir_fd >= 0) close(dir_fd);
    if (fd < 0) {
        w->temp[0] = '\0';
        errno = err;
    }
    return fd;
}

// Gives the temporary file fd the old file's owner, group and access ACL (read from
// old_fd). False when it cannot have them all: the file is then written in place.
bool takes_identity(int fd, const struct stat &old, int old_fd) {
    // Only root can hand a file to another user; a user may give it a group of their own.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    char acl[ACL_BUF];
    const ssize_t n = fgetxattr(old_fd, ACL_XATTR, acl, sizeof acl);
    if (n >= 0) return fsetxattr(fd, ACL_XATTR, acl, static_cast<size_t>(n), 0) == 0;
    if (errno != ENODATA && errno != ENOTSUP) return false;
    // The old file has none: nor may the new one, from the folder's default ACL.
    return fremovexattr(fd, ACL_XATTR) == 0 || errno == ENODATA || errno == ENOTSUP;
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
    return w->file != nullptr || close_failing(fd);
}

enum class Opened { yes, in_place, failed };

// Starts a replacement of w->target: old is the file replaced (with old_fd open on it), or
// nullptr for a new file.
Opened open_replacement(FileWriter *w, size_t folder_len, const struct stat *old, int old_fd) {
    const int fd = create_temp(w, folder_len, old != nullptr ? TEMP_MODE : NEW_FILE_MODE);
    if (fd < 0) {
        // A folder we may not write, or a name too long for the temporary's mark.
        if (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG) return Opened::in_place;
        return Opened::failed;
    }
    if (old != nullptr && !takes_identity(fd, *old, old_fd)) {
        unlink(w->temp);
        close(fd);
        return Opened::in_place;
    }
    if (!attach_stream(w, fd)) {
        const int err = errno;
        unlink(w->temp);
        errno = err;
        return Opened::failed;
    }
    if (old != nullptr) {
        w->set_mode = true;
        w->mode = old->st_mode & MODE_BITS;
    }
    w->replace = true;
    w->sync = true;
    return Opened::yes;
}

// Writes fd, an existing regular file open for writing, in place: the contents gather in
// a file of memory until the commit copies them over.
bool open_staged(FileWriter *w, int fd, const struct stat &old) {
    const int stage = memfd_create("trolmer-contents", MFD_CLOEXEC);
    if (stage < 0 || !attach_stream(w, stage)) return close_failing(fd);
    w->target_fd = fd;
    w->staged = true;
    w->sync = true;
    w->set_mode = true;
    w->mode = old.st_mode & MODE_BITS;
    return true;
}

// Creates w->target itself, where no temporary file can be made beside it.
bool open_created(FileWriter *w) {
    const int fd =
        open(w->target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, NEW_FILE_MODE);
    if (fd < 0) return false;
    if (!attach_stream(w, fd)) {
        const int err = errno;
        unlink(w->target);
        errno = err;
        return false;
    }
    w->created = true;
    w->sync = true;
    return true;
}

// A device or a pipe: written as it is, with nothing to sync.
bool open_stream(FileWriter *w) {
    const int fd = open_for_stream(w->target);
    if (fd < 0) return false;
    w->file = waiting_stream(fd);
    return w->file != nullptr;
}

bool open_existing(FileWriter *w, const char *path, size_t folder_len) {
    // Refused exactly when opening it for writing is refused.
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat old;
    if (fstat(fd, &old) != 0) return close_failing(fd);
    const size_t path_len = std::strlen(path);
    if (!S_ISREG(old.st_mode)) {
        // It has become a device or a pipe since it was looked at.
        close(fd);
        return copy_path(w->target, path, path_len) && open_stream(w);
    }
    struct stat named;
    const bool named_file =
        stat(w->target, &named) == 0 && named.st_dev == old.st_dev && named.st_ino == old.st_ino;
    // A file that no path names (a deleted file behind a link of /proc) can only be written
    // where it is; so can a file whose other names a replacement would leave behind.
    if (!named_file)
        return copy_path(w->target, path, path_len) ? open_staged(w, fd, old) : close_failing(fd);
    if (old.st_nlink > 1 || folder_forbids_replacing(w->target, folder_len, old))
        return open_staged(w, fd, old);
    switch (open_replacement(w, folder_len, &old, fd)) {
    case Opened::yes:
        close(fd);
        return true;
    case Opened::in_place:
        return open_staged(w, fd, old);
    case Opened::failed:
        break;
    }
    return close_failing(fd);
}

// The commit of a file written in place: the new contents over the old ones.
bool copy_over(FileWriter *w) {
    const int from = fileno(w->file);
    const off_t size = lseek(from, 0, SEEK_END);
    struct stat st;
    if (size < 0 || fstat(w->target_fd, &st) != 0) return false;
    // The room first: a full disk fails here, before any old byte is overwritten.
    if (size > st.st_size && fallocate(w->target_fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    char chunk[COPY_CHUNK];
    for (off_t at = 0; at < size;) {
        const size_t want = size - at < static_cast<off_t>(sizeof chunk)
                                ? static_cast<size_t>(size - at)
                                : sizeof chunk;
        const ssize_t got = pread(from, chunk, want, at);
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n =
                pwrite(w->target_fd, chunk + put, static_cast<size_t>(got - put), at + put);
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            put += n;
        }
        at += got;
    }
    if (ftruncate(w->target_fd, size) != 0) return false;
    // A write by anybody but root clears the set-id bits; the owner may put them back.
    if (fstat(w->target_fd, &st) == 0 && (st.st_mode & MODE_BITS) != w->mode &&
        st.st_uid == geteuid() && fchmod(w->target_fd, w->mode) != 0) {
        // The contents are in place; the bits stay as the kernel left them.
    }
    return fsync(w->target_fd) == 0;
}

// Removes what the writer made: the temporary file, or the file it created in place. The
// file is still open, so no other run can take it for one left behind before it is gone.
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

// Closes what fw_open opened.
bool close_all(FileWriter *w) {
    bool ok = std::fclose(w->file) == 0;
    w->file = nullptr;
    if (w->target_fd >= 0 && close(w->target_fd) != 0) ok = false;
    w->target_fd = -1;
    w->staged = false;
    return ok;
}

} // namespace

bool fw_open(FileWriter *w, const char *path) {
    *w = FileWriter{};
    if (path[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    // Every link on the way is looked at before anything follows one.
    if (!resolve_links(path, w->target)) return false;
    // Then the kernel's view: it follows every link, those of /proc that name no path too.
    struct stat old;
    const bool exists = stat(path, &old) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(old.st_mode))
        return copy_path(w->target, path, std::strlen(path)) && open_stream(w);
    const size_t folder_len = folder_length(w->target);
    if (w->target[folder_len] == '\0') {
        errno = EISDIR;
        return false;
    }
    if (exists) return open_existing(w, path, folder_len);
    switch (open_replacement(w, folder_len, nullptr, -1)) {
    case Opened::yes:
        return true;
    case Opened::in_place:
        return open_created(w);
    case Opened::failed:
        break;
    }
    return false;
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
    const int fd = fileno(w->file); // -1 for a pipe's or a device's stream
    if (w->error == 0 && w->staged && !copy_over(w)) fail(w, errno);
    if (w->error == 0 && !w->staged) {
        // The modes after the contents: writing would clear a set-id bit.
        if (w->set_mode && fchmod(fd, w->mode) != 0) fail(w, errno);
        if (w->error == 0 && w->sync && fsync(fd) != 0) fail(w, errno);
        // Still open, and so still held, while it is renamed.
        if (w->error == 0 && w->replace && std::rename(w->temp, w->target) != 0) fail(w, errno);
    }
    // Once renamed, the contents are on the disk and in place: a failing close changes
    // nothing of that.
    const bool renamed = w->error == 0 && w->replace;
    if (w->error != 0) discard(w);
    if (!close_all(w) && !renamed) {
        fail(w, errno);
        discard(w);
    }
    w->replace = false;
    w->created = false;
    if (w->error != 0) {
        errno = w->error;
        return false;
    }
    return true;
}

void fw_abandon(FileWriter *w) {
    if (w->file == nullptr) return;
    discard(w);
    if (!close_all(w)) {
        // The contents are dropped in any case.
    }
}
