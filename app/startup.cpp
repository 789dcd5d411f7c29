#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/command_table.h"
#include "app/commands.h"
#include "app/pass_observers.h"
#include "app/scpi_server.h"
#include "display/graphics.h"
#include "display/graticule.h"
#include "display/keyboard.h"
#include "display/params_header.h"
#include "hw/adc.h"
#include "hw/port.h"
#include "hw/port_setup.h"
#include "measure/det_cal.h"
#include "measure/gen_corr.h"
#include "setup/exit_status.h"
#include "setup/file_search.h"
#include "setup/hw_settings.h"
#include "setup/settings.h"
#include "setup/settings_catalogue.h"
#include "setup/setup_file.h"
#include "setup/text_limits.h"
#include "setup/version.h"
#include "sweep/limit_mask.h"
#include "sweep/limit_mask_file.h"
#include "sweep/lin_sweep.h"
#include "sweep/sweep_pass.h"
#include "sweep/trace.h"
#include "sweep/trace_files.h"

namespace {

constexpr const char *SETUP_EXT = ".set";
constexpr const char *DEMO_EXT = ".dmo";
constexpr const char *SELF_EXE = "/proc/self/exe";
constexpr char SWITCH_MARK = '/';
constexpr const char *const HELP_OPTIONS[] = {"-h", "--help"};
constexpr const char *VERSION_OPTION = "--version";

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

int name_too_long() {
    std::printf("Fatal error: setup file name too long.\n");
    return EXIT_USAGE;
}

// A switch starts with "/" and holds no second "/": an argument with one is a path. On
// this system an absolute path at the root starts like a switch too: an existing file wins.
bool is_switch(const char *arg) {
    return arg[0] == SWITCH_MARK && std::strchr(arg + 1, SWITCH_MARK) == nullptr &&
           !file_opens(arg);
}

// True when path names a pipe or a device: a file that has no extension to add.
bool names_stream(const char *path) {
    struct stat st;
    // Looking at a pipe does not wait for its writer, as opening it does.
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// SET_FNAME = where the setup file candidate is (setup/file_search.h). One found only
// among an installed program's read-only samples is copied for the user to work on; where
// that fails the sample is read and nothing is written back. A pipe or a device the user
// typed (/dev/stdin, /dev/fd/63) is taken as typed when the name with the extension added
// is nowhere.
bool find_setup_file(const char *candidate, const char *typed) {
    switch (find_file(SET_FNAME, PATH_BUF, candidate, setup_file_opens)) {
    case FoundIn::nowhere:
        break;
    case FoundIn::installed_data:
        // The default calibration's name, from a fresh Settings that lives through the call.
        if (!copy_samples_to_user_config(SET_FNAME, PATH_BUF, candidate,
                                         Settings{}.det_cal_fname)) {
            std::printf("The installed sample is used; nothing is written back to it.\n");
            demo = 1;
        }
        return true;
    default:
        return true;
    }
    return typed != nullptr && names_stream(typed) && join_path(SET_FNAME, PATH_BUF, typed, "") &&
           setup_file_opens(SET_FNAME);
}

bool is_help_option(const char *arg) {
    for (const char *option : HELP_OPTIONS)
        if (std::strcmp(arg, option) == 0) return true;
    return false;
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
    const char *typed = nullptr; // the setup file's name as typed
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (is_help_option(arg)) {
            cmd_help();
            return EXIT_NORMAL;
        }
        if (std::strcmp(arg, VERSION_OPTION) == 0) {
            std::printf("%s %s\n", PROGRAM_NAME, PROGRAM_VERSION);
            return EXIT_NORMAL;
        }
        if (is_switch(arg)) {
            int letter = std::tolower(static_cast<unsigned char>(arg[1]));
            if (letter == '?' || letter == 'h') {
                cmd_help();
                return EXIT_NORMAL;
            }
            if (letter == 'd') {
                demo = 1;
                demo_name = arg + 2;
            }
            continue;
        }
        candidate_fits = name_with_ext(candidate, sizeof candidate, arg, SETUP_EXT);
        typed = arg;
    }

    if (demo != 0) {
        // The read-only file is taken as named: not searched, its existence not tested.
        if (!name_with_ext(SET_FNAME, PATH_BUF, demo_name, DEMO_EXT)) return name_too_long();
    } else {
        if (!candidate_fits) return name_too_long();
        if (!find_setup_file(candidate, typed)) {
            std::printf("Setup file: '%s%s'\n", prefix, candidate);
            std::printf("Fatal error: setup file '%s' not found.\n", candidate);
            return EXIT_FATAL_STARTUP;
        }
    }
    std::printf("Loading setup data from: '%s'\n", SET_FNAME);
    return ARGS_GO_ON;
}

void load_trace_memory() {
    for (int slot = 0; slot < TRACE_SLOTS; slot++)
        blank_trace_mem(slot);
    if (settings.do_save_traces != 0) read_traces();
}

namespace {

int setup_and_instrument() {
    // The port search runs at every start before any other key is read: its probes see
    // the defaults (no idle tail), and a start that ends at a later key has searched.
    reset_settings();
    int status = load_port_settings();
    if (status == 0) status = port_open();
    if (status != 0) return status;
    // The port found is lpt_base's default: an lpt_base of the setup file takes its place.
    find_port();
    status = load_settings();
    if (status != 0) return status;
    write_control_lines();
    load_fixed_pll_words();
    return 0;
}

} // namespace

int read_setup_and_instrument() {
    // Every key of the start, the simulator's included, from one reading of the file.
    setup_file_hold();
    const int status = setup_and_instrument();
    setup_file_release();
    return status;
}

namespace {

int start_up_steps() {
    int status = read_setup_and_instrument();
    // A check must never run without the mask it was given.
    if (status == 0 && !settings.classic && settings.limit_fname[0] != '\0')
        status = load_limit_mask(settings.limit_fname, &limit_mask);
    // A run asked to serve remote clients must serve them.
    if (status == 0) status = scpi_server_open();
    if (status != 0) return status;
    keep_loaded_settings();

    load_trace_memory();
    init_gen_corr();
    status = init_det_cal();
    if (status != 0) return status;

    if (!gr_open()) return EXIT_NO_SCREEN;
    draw_crt();
    show_params();
    show_additions();
    view_key_handler = take_view_keys;
    install_pass_observers();
    return 0;
}

} // namespace

int start_up() {
    // A signal while the files load ends the program at once: nothing is changed yet.
    kb_starting(true);
    const int status = start_up_steps();
    kb_starting(false);
    return status;
}

void write_settings() {
    if (demo != 0) return;
    write_back_settings();
    if (settings.do_save_traces != 0) store_traces();
}
