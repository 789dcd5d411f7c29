// Where the setup file and the files it names are found, the user's configuration
// directory, and the first start's copy of the installed samples.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "setup/file_search.h"
#include "setup/setup_file.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/test_names.h"

namespace fs = std::filesystem;

namespace {

// An environment variable set (or unset) for a test and put back after it.
class EnvValue {
  public:
    // Builds a small installation in a temporary folder, points the environment, the current
    // directory and prefix at it, and checks which path the file search picks, where the
    // configuration directory lies and what the first start copies. All three are state of the
    // whole process, so EnvValue objects and TearDown put back the variables and the directory and
    // empty prefix. The search order and the directory rules run as tables of cases on the shared
    // FileSearch fixture, and FirstStart adds installed samples to it.
    EnvValue(const char *name, const std::optional<std::string> &value) : name_(name) {
        // The old value is copied before set() runs, because changing the environment may
        // invalidate the pointer getenv returned.
        if (const char *old = std::getenv(name)) old_ = old;
        set(value);
    }
    // An empty old_ means the variable was not set, and it is unset again rather than left as an
    // empty string.
    ~EnvValue() { set(old_); }

  private:
    void set(const std::optional<std::string> &value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object; the uses here pass string
    // literals.
    const char *name_;
    std::optional<std::string> old_;
};

// The program in dir/usr/bin, its samples in dir/usr/share/trolmer when installed, the
// user's home in dir/home, the current directory dir/run.
class FileSearch : public ::testing::Test {
  protected:
    fs::path dir, old_cwd;
    // Built before SetUp runs, so it holds the caller's HOME. SetUp and the tests may then change
    // HOME with plain setenv or unsetenv, and the destructor still restores it.
    EnvValue home{"HOME", std::nullopt};
    EnvValue xdg{"XDG_CONFIG_HOME", std::nullopt};

    TempDir tmp{"trolmer_file_search_"};

    void SetUp() override {
        // Links in the temporary path are resolved first, because the expected paths are compared
        // as text with paths the search has resolved.
        dir = fs::canonical(tmp.path());
        for (const char *sub : {"usr/bin", "home", "run"})
            fs::create_directories(dir / sub);
        old_cwd = fs::current_path();
        fs::current_path(dir / "run");
        setenv("HOME", (dir / "home").c_str(), 1);
        program_in(dir / "usr/bin");
    }

    void TearDown() override {
        // Runs before the members are destroyed, so the process is out of the temporary tree by
        // the time tmp goes.
        fs::current_path(old_cwd);
        prefix[0] = '\0';
    }

    void program_in(const fs::path &bin) {
        // prefix ends in a slash.
        std::snprintf(prefix, sizeof prefix, "%s/", bin.c_str());
    }
    fs::path data() { return dir / "usr/share/trolmer"; }
    fs::path config() { return dir / "home/.config/trolmer"; }
    // Not called by SetUp: without this directory the program counts as one run from where it was
    // built.
    void install() { fs::create_directories(data()); }
};

// Separate bits, so that one case can put the file in several places at once.
enum Holder { CWD = 1, BIN = 2, CONFIG = 4, DATA = 8 };

struct PlaceCase {
    const char *what;
    bool installed;
    int holders;
    FoundIn found;
};

class SearchOrder : public FileSearch, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SearchOrder, FirstPlaceThatHoldsTheFileWins) {
    const PlaceCase &c = GetParam();
    // The data directory decides whether the user's configuration is searched at all: a file there
    // is found in an installed program, but the same file gives nowhere in a built one.
    if (c.installed) install();
    fs::create_directories(config());
    // Listed in search order, since the loop takes the first place that holds the file as the
    // expected one. The current directory's entry is the bare name, because a file found there is
    // returned as named.
    const struct {
        int holder;
        fs::path file;
    } places[] = {{CWD, "t.cal"},
                  {BIN, dir / "usr/bin/t.cal"},
                  {CONFIG, config() / "t.cal"},
                  {DATA, data() / "t.cal"}};
    std::string expected;
    for (const auto &p : places) {
        if ((c.holders & p.holder) == 0) continue;
        // Made absolute first, as the bare "t.cal" has an empty parent path.
        fs::create_directories(fs::absolute(p.file).parent_path());
        write_file(p.file, "x");
        if (expected.empty()) expected = p.file.string();
    }
    char found[4096];
    EXPECT_EQ(find_file(found, sizeof found, "t.cal", file_opens), c.found);
    // found starts uninitialised, so a failed search has to write the empty string itself.
    EXPECT_EQ(std::string(found), c.found == FoundIn::nowhere ? "" : expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchOrder,
    ::testing::Values(
        PlaceCase{"current directory first", true, CWD | BIN | CONFIG | DATA, FoundIn::as_named},
        PlaceCase{"then the program's", true, BIN | CONFIG | DATA, FoundIn::program_dir},
        PlaceCase{"then the user's configuration", true, CONFIG | DATA, FoundIn::user_config},
        PlaceCase{"last the installed samples", true, DATA, FoundIn::installed_data},
        PlaceCase{"nowhere", true, 0, FoundIn::nowhere},
        PlaceCase{"built program: program's directory", false, BIN | CONFIG, FoundIn::program_dir},
        PlaceCase{"built program: no configuration", false, CONFIG, FoundIn::nowhere}),
    [](const auto &info) { return case_name(info.index, info.param.what); });

// The data directory is beside the directory the program is really in, as opening a path
// through it resolves: a bin that is a link into usr/ finds usr/share.
TEST_F(FileSearch, DataDirectoryBesideTheProgramsRealDirectory) {
    install();
    // The link target is relative to dir, where the link stands. Going up from dir/bin as text
    // would lead to dir/share, which does not exist.
    fs::create_directory_symlink("usr/bin", dir / "bin");
    program_in(dir / "bin");
    char found[4096];
    ASSERT_TRUE(installed_data_dir(found, sizeof found));
    EXPECT_EQ(std::string(found), data().string() + "/");

    // With no program directory known the call fails, and it must also clear the path left in the
    // buffer by the call above.
    prefix[0] = '\0';
    EXPECT_FALSE(installed_data_dir(found, sizeof found));
    EXPECT_STREQ(found, "");
}

struct ConfigCase {
    const char *what;
    // No value leaves the variable unset, while "" sets it to an empty string; both, like a
    // relative path, lead to the home directory's .config.
    std::optional<std::string> xdg; // "@" stands for the test's directory
    bool home_set;
    std::string expected; // "@" the test's directory, "~" the password database's home
};

class ConfigDir : public FileSearch, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigDir, FollowsTheBaseDirectoryRules) {
    const ConfigCase &c = GetParam();
    // The cases are created before a test has its folder, so the placeholders can only be filled
    // in here.
    auto expand = [&](std::string s) {
        if (!s.empty() && s[0] == '@') s = dir.string() + s.substr(1);
        if (!s.empty() && s[0] == '~') s = std::string(getpwuid(getuid())->pw_dir) + s.substr(1);
        return s;
    };
    // Lives until the test body ends and then returns the variable to the unset state the fixture
    // gave it; the fixture's own member restores the caller's value later.
    EnvValue xdg_value("XDG_CONFIG_HOME", c.xdg ? std::optional(expand(*c.xdg)) : std::nullopt);
    if (!c.home_set) unsetenv("HOME");
    char config_dir[4096];
    ASSERT_TRUE(user_config_dir(config_dir, sizeof config_dir));
    EXPECT_EQ(std::string(config_dir), expand(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDir,
    ::testing::Values(ConfigCase{"unset", std::nullopt, true, "@/home/.config/trolmer/"},
                      ConfigCase{"absolute", "@/xdg", true, "@/xdg/trolmer/"},
                      ConfigCase{"trailing slash", "@/xdg/", true, "@/xdg/trolmer/"},
                      ConfigCase{"empty", "", true, "@/home/.config/trolmer/"},
                      ConfigCase{"relative", "xdg", true, "@/home/.config/trolmer/"},
                      ConfigCase{"no HOME", std::nullopt, false, "~/.config/trolmer/"}),
    [](const auto &info) { return case_name(info.index, info.param.what); });

class FirstStart : public FileSearch {
  protected:
    // Starts with a known text, so that the failing case can show the buffer was left untouched.
    char dst[4096] = "kept";
    std::string out;

    void SetUp() override {
        // Must come first: it sets dir, from which data() builds its path.
        FileSearch::SetUp();
        install();
        write_file(data() / "trolmer.set", "det_cal=trolmdet.cal\n");
        write_file(data() / "trolmdet.cal", "sample calibration\n");
    }

    bool copy() {
        testing::internal::CaptureStdout();
        const bool ok = copy_samples_to_user_config(dst, sizeof dst, "trolmer.set", "trolmdet.cal");
        out = testing::internal::GetCapturedStdout();
        return ok;
    }
};

TEST_F(FirstStart, CopiesTheSetupAndItsCalibrationIntoAPrivateDirectory) {
    ASSERT_TRUE(copy()) << out;
    EXPECT_EQ(std::string(dst), (config() / "trolmer.set").string());
    EXPECT_EQ(out, "First start: the sample setup 'trolmer.set' and calibration 'trolmdet.cal' "
                   "copied to '" +
                       config().string() + "/'.\n");
    EXPECT_EQ(read_file(config() / "trolmer.set"), "det_cal=trolmdet.cal\n");
    EXPECT_EQ(read_file(config() / "trolmdet.cal"), "sample calibration\n");
    // Both directories are made by the copy and must have mode 0700 exactly. The mask drops bits
    // outside 0777, such as a set-group-ID bit inherited from the parent.
    for (const fs::path &made : {config(), config().parent_path()})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

TEST_F(FirstStart, KeepsTheUsersOwnCalibration) {
    fs::create_directories(config());
    write_file(config() / "trolmdet.cal", "measured\n");
    ASSERT_TRUE(copy()) << out;
    // The message names only what was copied, so the calibration is absent from it.
    EXPECT_EQ(out, "First start: the sample setup 'trolmer.set' copied to '" + config().string() +
                       "/'.\n");
    EXPECT_EQ(read_file(config() / "trolmdet.cal"), "measured\n");
}

TEST_F(FirstStart, ConfigurationDirectoryThatCannotBeMadeIsReported) {
    // A home that is a file: no directory can be made in it, not even by root.
    fs::remove(dir / "home");
    // A path through a regular file fails with "Not a directory", which gives the message below a
    // fixed reason.
    write_file(dir / "home", "");
    EXPECT_FALSE(copy());
    EXPECT_EQ(out, "Cannot copy the sample setup 'trolmer.set' to '" + config().string() +
                       "/': Not a directory.\n");
    EXPECT_STREQ(dst, "kept");
    EXPECT_EQ(read_file(dir / "home"), "");
}

} // namespace
