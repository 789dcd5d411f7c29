// The installed program: cmake --install into a DESTDIR under a prefix, every file in its
// place, and runs of the installed program from another directory that find its files, the
// first start's copy into the user's configuration directory included.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "display/help_window.h"
#include "tests/build_cache.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

class Installed : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_e2e_installed_"};
    fs::path dir = tmp.path();
    std::string prefix = "/usr";

    void SetUp() override {
        for (const char *sub : {"home", "elsewhere"})
            fs::create_directory(dir / sub);
    }

    fs::path root() { return dir / "root"; }
    fs::path installed(const std::string &path) { return root() / prefix.substr(1) / path; }
    fs::path config() { return dir / "home/.config/trolmer"; }

    // cmake --install into dir/root under prefix; true when it went well.
    bool install() {
        const std::string cmd = "DESTDIR='" + root().string() + "' '" +
                                build_cache_value("CMAKE_COMMAND") +
                                "' --install '" TROLMER_BUILD_DIR "' --prefix '" + prefix + "' >'" +
                                (dir / "install.txt").string() + "' 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // Runs the installed program with args in dir/elsewhere, keys from a script, the home
    // in dir/home and env before it; returns the exit status.
    int run(const std::string &args, const std::string &keys, const std::string &env = "") {
        write_file(dir / "keys.txt", keys);
        const std::string cmd = "cd '" + (dir / "elsewhere").string() +
                                "' && env -u XDG_CONFIG_HOME HOME='" + (dir / "home").string() +
                                "' TROLMER_KEYS='" + (dir / "keys.txt").string() + "' " + env +
                                " timeout 120 '" + installed("bin/trolmer").string() + "' " + args +
                                " >'" + (dir / "out.txt").string() + "' 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out() { return read_file(dir / "out.txt"); }
    bool said(const std::string &line) { return out().find(line + "\n") != std::string::npos; }
};

TEST_F(Installed, EveryFileInItsPlace) {
    ASSERT_TRUE(install()) << read_file(dir / "install.txt");
    const std::string id = "io.github.trolmer.trolmer";
    for (const std::string &path : std::vector<std::string>{
             "bin/trolmer", "share/trolmer/trolmer.set", "share/trolmer/trolmdet.cal",
             "share/trolmer/trolmvga.hlp", "share/trolmer/bandpass_10m7.msk",
             "share/man/man1/trolmer.1.gz", "share/applications/" + id + ".desktop",
             "share/icons/hicolor/scalable/apps/" + id + ".svg",
             "share/metainfo/" + id + ".metainfo.xml", "share/doc/trolmer/printer-port-access.txt",
             "share/doc/trolmer/copyright", "share/doc/trolmer/changelog.gz",
             "lib/udev/rules.d/70-trolmer-usb-bridge.rules"})
        EXPECT_TRUE(fs::is_regular_file(installed(path))) << path;
    for (const char *sample : {"trolmer.set", "trolmdet.cal", "bandpass_10m7.msk"})
        EXPECT_EQ(read_file(installed(std::string("share/trolmer/") + sample)),
                  read_file(fs::path(TROLMER_SOURCE_DIR "/examples") / sample))
            << sample;

    // The sample help file is the summary the window shows without one, within the window.
    HelpRow rows[128];
    const int n = help_rows(rows, 128);
    std::vector<std::string> lines, texts;
    std::istringstream help(read_file(installed("share/trolmer/trolmvga.hlp")));
    for (std::string line; std::getline(help, line);)
        lines.push_back(line);
    EXPECT_LE(lines.size(), 30u);
    for (const std::string &line : lines) {
        EXPECT_LE(line.size(), 19u) << line;
        if (!line.empty()) texts.push_back(line);
    }
    ASSERT_EQ(texts.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        EXPECT_EQ(texts[i], std::string(rows[i].text).substr(0, texts[i].size())) << i;

    EXPECT_EQ(run("--version", ""), 0);
    EXPECT_EQ(out(), "trolmer 3.22\n");
}

// A first start finds the setup nowhere but among the samples: they are copied into the
// user's configuration directory, which the run rewrites and later runs use.
TEST_F(Installed, FirstStartCopiesTheSamplesThatLaterStartsUse) {
    ASSERT_TRUE(install()) << read_file(dir / "install.txt");
    ASSERT_EQ(run("", "<passes:1>f5M<Enter><passes:1>"), 0) << out();
    EXPECT_TRUE(said("First start: the sample setup 'trolmer.set' and calibration 'trolmdet.cal' "
                     "copied to '" +
                     config().string() + "/'."))
        << out();
    EXPECT_TRUE(said("Loading setup data from: '" + config().string() + "/trolmer.set'")) << out();
    EXPECT_NE(read_file(config() / "trolmer.set").find("\ncenter=5000.000000\n"),
              std::string::npos);
    EXPECT_EQ(read_file(config() / "trolmdet.cal"),
              read_file(TROLMER_SOURCE_DIR "/examples/trolmdet.cal"));
    EXPECT_EQ(read_file(installed("share/trolmer/trolmer.set")),
              read_file(TROLMER_SOURCE_DIR "/examples/trolmer.set"));
    // Files named by the user stay in the current directory.
    EXPECT_TRUE(fs::exists(dir / "elsewhere/traces.sav"));

    ASSERT_EQ(run("", "<passes:1>"), 0) << out();
    EXPECT_EQ(out().find("First start"), std::string::npos) << out();
    EXPECT_TRUE(said("Loading setup data from: '" + config().string() + "/trolmer.set'")) << out();

    // XDG_CONFIG_HOME, when set, is where the copies go.
    ASSERT_EQ(run("", "<passes:1>", "XDG_CONFIG_HOME='" + (dir / "xdg").string() + "'"), 0);
    EXPECT_TRUE(
        said("Loading setup data from: '" + (dir / "xdg").string() + "/trolmer/trolmer.set'"))
        << out();
    EXPECT_TRUE(fs::exists(dir / "xdg/trolmer/trolmdet.cal"));
}

// Under another prefix, a setup file in the current directory comes first, and the files it
// names are found among the samples: the calibration and the limit mask.
TEST_F(Installed, AnyPrefixFindsTheSamplesTheSetupNames) {
    prefix = "/opt/lab";
    ASSERT_TRUE(install()) << read_file(dir / "install.txt");
    write_file(dir / "elsewhere/trolmer.set",
               "port_driver=sim\nsim_access_ns=0\ncenter=10700\nspan=200\n"
               "det_cal=trolmdet.cal\nlimit_file=bandpass_10m7.msk\ndo_save_traces=0\n");
    EXPECT_EQ(run("", "<passes:2>"), 0) << out();
    EXPECT_TRUE(said("Loading setup data from: 'trolmer.set'")) << out();
    EXPECT_FALSE(fs::exists(config()));
    // Without its mask the run would have ended with status 3; with a mask that fails, 4.
    write_file(dir / "elsewhere/trolmer.set",
               "port_driver=sim\nsim_access_ns=0\ncenter=10700\nspan=200\nsim_loss_db=20\n"
               "det_cal=trolmdet.cal\nlimit_file=bandpass_10m7.msk\ndo_save_traces=0\n");
    EXPECT_EQ(run("", "<passes:2>"), 4) << out();
}

// Where the copy cannot be made, the run goes on with the installed sample and writes
// nothing back to it.
TEST_F(Installed, SampleThatCannotBeCopiedIsReadOnly) {
    ASSERT_TRUE(install()) << read_file(dir / "install.txt");
    fs::remove(dir / "home");
    write_file(dir / "home", "");
    ASSERT_EQ(run("", "<passes:1>f5M<Enter><passes:1>"), 0) << out();
    EXPECT_TRUE(said("Cannot copy the sample setup 'trolmer.set' to '" + config().string() +
                     "/': Not a directory."))
        << out();
    EXPECT_TRUE(said("The installed sample is used; nothing is written back to it.")) << out();
    EXPECT_TRUE(
        said("Loading setup data from: '" + installed("share/trolmer/trolmer.set").string() + "'"))
        << out();
    EXPECT_EQ(read_file(installed("share/trolmer/trolmer.set")),
              read_file(TROLMER_SOURCE_DIR "/examples/trolmer.set"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

} // namespace
