#include "app/startup.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "app/program.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/keyboard.h"
#include "display/params_header.h"
#include "hw/port.h"
#include "measure/det_cal.h"
#include "measure/gen_corr.h"
#include "setup/settings.h"
#include "setup/setup_file.h"
#include "setup/text_limits.h"
#include "sweep/lin_sweep.h"
#include "sweep/log_sweep.h"
#include "sweep/trace.h"

namespace {

constexpr const char *SETUP_EXT = ".set";
constexpr const char *DEMO_EXT = ".dmo";
constexpr const char *SELF_EXE = "/proc/self/exe";
constexpr char SWITCH_MARK = '/';

const char *const usage_lines[] = {
    "usage: trolmer [set_fname[.set]][/h]",
    " -where 'set_fname' is an ASCII readable configuration file",
    "  (in the current directorory or, in the directory from which",
    "   trolmer.exe has been invoked).",
    " -for information on the configuration file structure, please",
    "  analyse the 'trolmer.set' file that is supplied with the program.",
    " -once the program is running, type '?' to turn on the",
    "  help window with the list of available commands.",
    "",
};

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// dst = the directory part of path, up to and including its last '/'. False when it does
// not fit.
bool dir_part(char *dst, size_t size, const char *path) {
    size_t n = static_cast<size_t>(base_name(path) - path);
    if (n + 1 > size) return false;
    std::memcpy(dst, path, n);
    dst[n] = '\0';
    return true;
}

// The path of the running binary.
bool running_binary(char *dst, size_t size) {
    ssize_t n = readlink(SELF_EXE, dst, size - 1);
    // A result that fills the buffer may have been cut.
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
    dst[n] = '\0';
    return true;
}

// The program's directory: that of argv[0] when it names one, else the running binary's.
void set_prefix(const char *argv0, const char *exe) {
    if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr && dir_part(prefix, PATH_BUF, argv0))
        return;
    if (exe[0] != '\0' && dir_part(prefix, PATH_BUF, exe)) return;
    prefix[0] = '\0';
    std::printf("The program's directory is unknown: only the current directory is searched.\n");
}

// The default setup name: the program's name with its extension replaced by ".set".
bool default_setup_name(char *dst, size_t size, const char *argv0, const char *exe) {
    const char *name = argv0 != nullptr ? base_name(argv0) : "";
    if (name[0] == '\0') name = base_name(exe);
    const char *dot = std::strrchr(name, '.');
    // A leading dot marks a hidden file, not an extension.
    size_t stem =
        dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
    size_t ext = std::strlen(SETUP_EXT);
    if (stem + ext + 1 > size) return false;
    std::memcpy(dst, name, stem);
    std::memcpy(dst + stem, SETUP_EXT, ext + 1);
    return true;
}

// dst = name, with ext appended when the name holds no "." at all.
bool name_with_ext(char *dst, size_t size, const char *name, const char *ext) {
    return join_path(dst, size, name, std::strchr(name, '.') != nullptr ? "" : ext);
}

void name_too_long() {
    std::printf("Fatal error: setup file name too long.\n");
}

} // namespace

void cmd_help() {
    std::printf("%s\n\n", PROGRAM_TITLE);
    for (const char *line : usage_lines)
        std::printf("%s\n", line);
}

int check_args(int argc, char **argv) {
    const char *argv0 = argc > 0 ? argv[0] : nullptr;
    char exe[PATH_BUF];
    if (!running_binary(exe, sizeof exe)) exe[0] = '\0';
    set_prefix(argv0, exe);

    char candidate[PATH_BUF];
    bool candidate_fits = default_setup_name(candidate, sizeof candidate, argv0, exe);
    const char *demo_name = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // On this system an absolute path starts like a switch: an existing file wins.
        if (arg[0] == SWITCH_MARK && !file_opens(arg)) {
            int letter = std::tolower(static_cast<unsigned char>(arg[1]));
            if (letter == '?' || letter == 'h') {
                cmd_help();
                return 0;
            }
            if (letter == 'd') {
                demo = 1;
                demo_name = arg + 2;
            }
            continue;
        }
        candidate_fits = name_with_ext(candidate, sizeof candidate, arg, SETUP_EXT);
    }

    if (demo != 0) {
        // The read-only file is taken as named: not searched, its existence not tested.
        if (!name_with_ext(SET_FNAME, PATH_BUF, demo_name, DEMO_EXT)) {
            name_too_long();
            return 0;
        }
    } else {
        if (!candidate_fits) {
            name_too_long();
            return 0;
        }
        if (file_opens(candidate)) {
            join_path(SET_FNAME, PATH_BUF, candidate, "");
        } else if (!join_path(SET_FNAME, PATH_BUF, prefix, candidate) || !file_opens(SET_FNAME)) {
            std::printf("Setup file: '%s%s'\n", prefix, candidate);
            std::printf("Fatal error: setup file '%s' not found.\n", candidate);
            return 0;
        }
    }
    std::printf("Loading setup data from: '%s'\n", SET_FNAME);
    return ARGS_GO_ON;
}

int trolmer_main(int argc, char **argv) {
    // The console messages must appear in order, before the window opens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int status = kb_open();
    if (status != 0) return status;
    status = check_args(argc, argv);
    if (status != ARGS_GO_ON) return status;

    read_settings();
    init_gen_corr();
    init_det_cal();
    if (!gr_open()) {
        port_close();
        return 1;
    }
    draw_crt();
    show_params();

    int quit = 0;
    while (quit == 0) {
        if (logsweep != 0)
            log_sweep(SWEEP_POINTS);
        else
            sweep(SWEEP_POINTS);
        quit = get_command();
    }

    gr_close();
    write_settings();
    port_close();
    return 0;
}
