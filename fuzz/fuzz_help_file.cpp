// The help file reader on any file: the help page shown (and hidden again) with it. The help
// file is looked for in the current folder, so each process writes it in a folder of its
// own (workers started with -jobs share the folder they start in) and goes there only while
// the page is shown, as libFuzzer writes its corpus by paths relative to the folder it
// started in. scripts/fuzz.sh gives libFuzzer an absolute folder for a crash's input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/help_window.h"
#include "fuzz/fuzz_input.h"

namespace {

struct HelpFolder {
    const std::string path = fuzz::own_path("help");
    const std::string file = path + "/" + HELP_FNAME;
    const bool made = mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
    const int started_in = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~HelpFolder() {
        std::remove(file.c_str());
        rmdir(path.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const HelpFolder folder;
    if (!folder.made || folder.started_in < 0) return 0;
    if (!fuzz::write_input(folder.file, data, size)) return 0;
    if (chdir(folder.path.c_str()) != 0) return 0;
    help(nullptr, 0);
    help(nullptr, 0);
    // The corpus and the crash inputs go where libFuzzer expects them.
    if (fchdir(folder.started_in) != 0) std::abort();
    return 0;
}
