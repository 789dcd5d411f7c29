// The Debian package: cpack builds it with the dependencies dpkg-shlibdeps finds, lintian
// finds no error in it, its desktop entry, AppStream metadata and man page pass their
// checkers, and the program it holds runs from any directory on its own sample setup.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/build_cache.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// One cpack run feeds all the checks: the .deb it leaves in a temporary directory is unpacked into
// x, and the later blocks read either the archive or that tree. The steps they depend on use
// ASSERT and end the test, while most later checks use EXPECT so that one run reports several
// faults. Each call of sh overwrites the shared out, so its text must be examined before the next
// call. Nothing is installed; the program starts straight from the unpacked tree.
const std::string ID = "io.github.trolmer.trolmer";

// Runs a shell command, its output (standard output and error) in *out; the status.
int sh(const fs::path &dir, const std::string &cmd, std::string *out) {
    const std::string cmd_out = (dir / "cmd.txt").string();
    const int status = std::system((cmd + " >'" + cmd_out + "' 2>&1").c_str());
    *out = read_file(cmd_out);
    // A shell that could not start or was killed by a signal gives -1, which no real exit status
    // (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One test, so that one cpack runs: it builds in the build directory.
TEST(Package, BuildsAndPassesItsChecks) {
    const TempDir folder("trolmer_e2e_package_");
    const fs::path &dir = folder.path();
    const auto contents = [&](const std::string &path) { return dir / "x/usr" / path; };
    std::string out;
    // cpack reads its configuration from the directory it runs in, hence the cd; -B sends the
    // package to the temporary directory instead of the build tree.
    ASSERT_EQ(sh(dir,
                 "cd '" TROLMER_BUILD_DIR "' && '" + build_cache_value("CMAKE_CPACK_COMMAND") +
                     "' -G DEB -B '" + (dir / "out").string() + "'",
                 &out),
              0)
        << out;
    // Stays empty when no .deb is found, and the name check below then fails.
    fs::path deb;
    for (const auto &entry : fs::directory_iterator(dir / "out"))
        if (entry.path().extension() == ".deb") deb = entry.path();
    // rfind at position 0 is a prefix test, and the closing underscore ends the version:
    // trolmer_3.22_amd64.deb passes, trolmer_3.22.1_amd64.deb does not. A new version number must
    // be entered here too.
    ASSERT_EQ(deb.filename().string().rfind("trolmer_3.22_", 0), 0u) << deb << out;
    ASSERT_EQ(sh(dir, "dpkg-deb -x '" + deb.string() + "' '" + (dir / "x").string() + "'", &out), 0)
        << out;

    {
        SCOPED_TRACE("dependencies");
        // Names are sought as substrings, so version bounds and longer package names pass as well:
        // libpng16-16t64 satisfies libpng16-16.
        ASSERT_EQ(sh(dir, "dpkg-deb -f '" + deb.string() + "' Depends", &out), 0) << out;
        // Found by dpkg-shlibdeps from the program's links, and the window's libraries.
        for (const char *lib :
             {"libc6", "libstdc++6", "libpng16-16", "libsdl2-2.0-0", "libx11-6", "libftdi1-2"})
            EXPECT_NE(out.find(lib), std::string::npos) << lib << " in " << out;
    }
    {
        SCOPED_TRACE("the USB bridge's udev rule, in udev's own directory");
        const std::string rule = "70-trolmer-usb-bridge.rules";
        EXPECT_EQ(read_file(contents("lib/udev/rules.d/" + rule)),
                  read_file(fs::path(TROLMER_SOURCE_DIR "/packaging/udev") / rule));
    }
    {
        SCOPED_TRACE("lintian");
        EXPECT_EQ(sh(dir, "lintian --fail-on error '" + deb.string() + "'", &out), 0) << out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    }
    {
        SCOPED_TRACE("desktop entry and AppStream metadata");
        const fs::path desktop = contents("share/applications/" + ID + ".desktop");
        EXPECT_EQ(sh(dir, "desktop-file-validate '" + desktop.string() + "'", &out), 0) << out;
        // The validator can exit with 0 and still print warnings, so its output must be empty too.
        EXPECT_EQ(out, "");
        EXPECT_NE(read_file(desktop).find("\nCategories=Science;Engineering;Electronics;\n"),
                  std::string::npos);
        // validate-tree wants the root that holds usr, so it gets x itself; --no-net keeps the
        // result independent of a network.
        EXPECT_EQ(
            sh(dir, "appstreamcli validate-tree --no-net '" + (dir / "x").string() + "'", &out), 0)
            << out;
    }
    {
        SCOPED_TRACE("man page");
        const fs::path man = contents("share/man/man1/trolmer.1.gz");
        EXPECT_EQ(sh(dir,
                     "MANWIDTH=80 man --warnings -l '" + man.string() + "' 2>'" +
                         (dir / "warnings.txt").string() + "'",
                     &out),
                  0);
        EXPECT_EQ(read_file(dir / "warnings.txt"), "");
        // The newlines on both sides accept a heading only as a whole line at the left margin, not
        // the same word within a paragraph.
        for (const char *section : {"SYNOPSIS", "OPTIONS", "SETUP FILE", "KEYS", "KEY SCRIPTS",
                                    "FILES", "EXIT STATUS", "SIGNALS", "ENVIRONMENT", "EXAMPLES"})
            EXPECT_NE(out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
        // The page names the directories of the package.
        EXPECT_NE(out.find("/usr/share/trolmer"), std::string::npos);
    }
    {
        SCOPED_TRACE("the program, run from another directory");
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "work");
        write_file(dir / "keys.txt", "<passes:1>");
        // With XDG_CONFIG_HOME unset and HOME pointing at an empty directory, the user's own setup
        // cannot be picked up and the start counts as a first one. A hung program is ended by
        // timeout with status 124, which fails the comparison with 0.
        EXPECT_EQ(sh(dir,
                     "cd '" + (dir / "work").string() + "' && env -u XDG_CONFIG_HOME HOME='" +
                         (dir / "home").string() + "' TROLMER_KEYS='" +
                         (dir / "keys.txt").string() + "' timeout 120 '" +
                         contents("bin/trolmer").string() + "'",
                     &out),
                  0)
            << out;
        EXPECT_NE(out.find("First start: the sample setup 'trolmer.set'"), std::string::npos)
            << out;
        EXPECT_TRUE(fs::exists(dir / "home/.config/trolmer/trolmer.set"));
    }
}

} // namespace
