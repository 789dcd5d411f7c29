/*
 * Looks for a named file in a fixed order of places and copies the sample setup, with its
 * calibration, into the user's configuration directory. The search tries the name as given, then
 * the program's directory; the user's directory and the installed data follow only if an installed
 * data directory exists. The directory helpers give paths ending in '/', which make_dirs relies
 * on, and leave an empty string when they fail. Copies go through the file writer and do not
 * replace an existing file.
 */
#include "setup/file_search.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/file_writer.h"
#include "setup/setup_file.h"
#include "setup/text_limits.h"

namespace {

constexpr const char *XDG_CONFIG_HOME = "XDG_CONFIG_HOME";
constexpr const char *CONFIG_IN_HOME = ".config";
// The XDG base directory rules: directories the program makes are the user's alone.
constexpr mode_t CONFIG_DIR_MODE = 0700;
constexpr size_t COPY_CHUNK = 8192;

bool empty_result(char *dst, size_t size) {
    if (size > 0) dst[0] = '\0';
    return false;
}

// dst = dir with a trailing '/', then name (when there is one) with a trailing '/'.
bool dir_path(char *dst, size_t size, const char *dir, const char *name) {
    // "/home/u" with ".config" gives "/home/u/.config/"; an empty name adds no second '/'.
    const size_t len = std::strlen(dir);
    const char *sep = len > 0 && dir[len - 1] == '/' ? "" : "/";
    const char *end = name[0] != '\0' ? "/" : "";
    const int n = std::snprintf(dst, size, "%s%s%s%s", dir, sep, name, end);
    // snprintf returns the length it needed, so a result equal to size already means a cut path.
    // It is emptied, because a shortened path could name another directory.
    if (n < 0 || static_cast<size_t>(n) >= size) return empty_result(dst, size);
    return true;
}

// The user's home directory: $HOME, else the password database's.
const char *home_dir() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    // The result belongs to the environment or to getpwuid's static storage: callers must not free
    // it and should copy it at once.
    const passwd *pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0' ? pw->pw_dir : nullptr;
}

// Makes the directory path (with its trailing '/') and every missing one above it. 0 or
// the errno of what failed.
int make_dirs(const char *path) {
    char part[PATH_BUF];
    if (std::snprintf(part, sizeof part, "%s", path) >= static_cast<int>(sizeof part))
        return ENAMETOOLONG;
    // Each '/' is turned into an end of string for a moment, so "/a/b/" makes "/a", then "/a/b".
    // Starting at the second character skips the root. Without the trailing '/' the last directory
    // would not be made.
    for (char *p = part + 1; *p != '\0'; p++) {
        if (*p != '/') continue;
        *p = '\0';
        struct stat st;
        if (mkdir(part, CONFIG_DIR_MODE) != 0 && errno != EEXIST) return errno;
        // EEXIST also comes back for a plain file, so the type is checked. stat follows symbolic
        // links, so a link to a directory will do.
        if (stat(part, &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        *p = '/';
    }
    return 0;
}

// Copies src to dst, a file not there yet, through the file writer. 0 or the errno of what
// failed; dst is then not made.
int copy_new_file(const char *src, const char *dst) {
    struct stat st;
    // lstat sees the link itself, so even a dangling symbolic link counts as a file already there.
    if (lstat(dst, &st) == 0) return EEXIST;
    FILE *in = std::fopen(src, "rb");
    if (in == nullptr) return errno;
    FileWriter out;
    if (!fw_open(&out, dst)) {
        // Saved first, since fclose may change errno.
        const int err = errno;
        std::fclose(in);
        return err;
    }
    char chunk[COPY_CHUNK];
    size_t n;
    bool written = true;
    while (written && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        written = fw_write(&out, chunk, n);
    // fread gives 0 both at the end and on a read error; ferror tells them apart, so a half-read
    // source is not committed.
    int err = !written ? out.error : std::ferror(in) != 0 ? EIO : 0;
    if (std::fclose(in) != 0 && err == 0) err = errno;
    if (err != 0) {
        fw_abandon(&out);
        return err;
    }
    return fw_commit(&out) ? 0 : errno;
}

} // namespace

bool installed_data_dir(char *dst, size_t size) {
    // A program whose directory is unknown has no data directory beside it.
    if (prefix[0] == '\0') return empty_result(dst, size);
    char beside[PATH_BUF];
    if (!join_path(beside, sizeof beside, prefix, DATA_DIR_FROM_PROGRAM))
        return empty_result(dst, size);
    // realpath fails if the path does not exist, and allocates its result, which is freed below
    // once dir_path has copied it.
    char *real = realpath(beside, nullptr);
    if (real == nullptr) return empty_result(dst, size);
    struct stat st;
    const bool found = stat(real, &st) == 0 && S_ISDIR(st.st_mode) && dir_path(dst, size, real, "");
    std::free(real);
    return found || empty_result(dst, size);
}

bool user_config_dir(char *dst, size_t size) {
    const char *xdg = std::getenv(XDG_CONFIG_HOME);
    // A relative XDG_CONFIG_HOME is ignored and the home directory used, so the result does not
    // depend on the working directory.
    if (xdg != nullptr && xdg[0] == '/') return dir_path(dst, size, xdg, CONFIG_DIR_NAME);
    const char *home = home_dir();
    char config[PATH_BUF];
    if (home == nullptr || !dir_path(config, sizeof config, home, CONFIG_IN_HOME))
        return empty_result(dst, size);
    return dir_path(dst, size, config, CONFIG_DIR_NAME);
}

// On success dst holds the path that opened; opens decides what counts as found.
FoundIn find_file(char *dst, size_t size, const char *name, bool (*opens)(const char *)) {
    if (opens(name) && join_path(dst, size, name, "")) return FoundIn::as_named;
    if (join_path(dst, size, prefix, name) && opens(dst)) return FoundIn::program_dir;
    char data[PATH_BUF];
    if (installed_data_dir(data, sizeof data)) {
        char config[PATH_BUF];
        // The user's copy comes before the installed sample, so edits to it take effect.
        if (user_config_dir(config, sizeof config) && join_path(dst, size, config, name) &&
            opens(dst))
            return FoundIn::user_config;
        if (join_path(dst, size, data, name) && opens(dst)) return FoundIn::installed_data;
    }
    // Failed attempts may have left a path in dst.
    empty_result(dst, size);
    return FoundIn::nowhere;
}

bool copy_samples_to_user_config(char *dst, size_t size, const char *name,
                                 const char *calibration) {
    char data[PATH_BUF], config[PATH_BUF], src[PATH_BUF], copy[PATH_BUF];
    if (!user_config_dir(config, sizeof config)) {
        std::printf("Cannot copy the sample setup '%s': no home directory is known.\n", name);
        return false;
    }
    int err = 0;
    if (!installed_data_dir(data, sizeof data))
        err = ENOENT;
    else if (!join_path(src, sizeof src, data, name) || !join_path(copy, sizeof copy, config, name))
        err = ENAMETOOLONG;
    // Directories are made only once both paths are known to fit.
    if (err == 0) err = make_dirs(config);
    if (err == 0) err = copy_new_file(src, copy);
    if (err != 0) {
        std::printf("Cannot copy the sample setup '%s' to '%s': %s.\n", name, config,
                    std::strerror(err));
        return false;
    }
    // The calibration goes with its setup file; the user's own one, when there, stays.
    char cal_src[PATH_BUF], cal_copy[PATH_BUF];
    struct stat st;
    bool cal_copied = false;
    // A missing sample calibration is passed over quietly. A failed copy is reported but does not
    // undo the setup file's copy or make the call fail.
    if (calibration[0] != '\0' && join_path(cal_src, sizeof cal_src, data, calibration) &&
        join_path(cal_copy, sizeof cal_copy, config, calibration) && file_opens(cal_src) &&
        lstat(cal_copy, &st) != 0) {
        err = copy_new_file(cal_src, cal_copy);
        cal_copied = err == 0;
        if (!cal_copied)
            std::printf("Cannot copy the sample calibration '%s' to '%s': %s.\n", calibration,
                        config, std::strerror(err));
    }
    if (cal_copied)
        std::printf("First start: the sample setup '%s' and calibration '%s' copied to '%s'.\n",
                    name, calibration, config);
    else
        std::printf("First start: the sample setup '%s' copied to '%s'.\n", name, config);
    return join_path(dst, size, copy, "");
}
