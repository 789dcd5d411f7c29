// The command line on any arguments: NUL bytes separate them.
#include <string>
#include <vector>

#include "app/startup.h"
#include "fuzz/fuzz_input.h"
#include "setup/setup_file.h"

// A NUL ends an argument, so two in a row give an empty one; text after the last NUL counts only
// if there is some.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = (fuzz::quieten_console(), true);
    (void)quiet;
    std::vector<std::string> args = {"trolmer"};
    std::string arg;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty()) args.push_back(arg);
    // The pointers are taken once args is complete, because a growing vector may move its strings.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    demo = 0;
    (void)check_args(static_cast<int>(args.size()), argv.data());
    return 0;
}
