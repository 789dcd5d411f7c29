// The file writer: new contents replace the old only when complete, through links, with
// the old file's modes and owner; what cannot be written is refused and changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/file_writer.h"
#include "tests/as_user.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// The result of a child that cannot set up what its test needs.
constexpr int CANNOT_SET_UP = 77;
constexpr unsigned PIPE_WAIT_S = 10;

class FileWriterTest : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/trolmer_writer_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(give_to_user(dir));
    }

    void TearDown() override {
        // Tests make folders read-only; the owner may always change that back.
        const std::string cmd = "chmod -R u+rwX '" + dir + "' && rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // The names in folder (the test folder by default), sorted.
    std::vector<std::string> entries(const std::string &folder = "") const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(folder.empty() ? dir : folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

bool write_whole(const std::string &name, const std::string &text) {
    FileWriter w;
    if (!fw_open(&w, name.c_str())) return false;
    if (!fw_write(&w, text.data(), text.size())) {
        fw_abandon(&w);
        return false;
    }
    return fw_commit(&w);
}

struct stat stat_of(const std::string &name) {
    struct stat st = {};
    stat(name.c_str(), &st);
    return st;
}

mode_t mode_of(const std::string &name) {
    return stat_of(name).st_mode & 07777;
}

TEST_F(FileWriterTest, ContentsWrittenInChunksAppearWholeAtTheCommit) {
    const std::string f = path("f");
    write_file(f, "old");
    FileWriter w;
    ASSERT_TRUE(fw_open(&w, f.c_str()));
    EXPECT_TRUE(fw_write(&w, "ab", 2));
    EXPECT_TRUE(fw_printf(&w, "%d-%s\n", 12, "x"));
    EXPECT_EQ(read_file(f), "old");
    const auto during = entries();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].substr(0, 11), ".f.trolmer-");
    EXPECT_EQ(during[0].size(), 17u);
    ASSERT_TRUE(fw_commit(&w));
    EXPECT_EQ(read_file(f), "ab12-x\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});

    // A new file gets the modes a plain open gives it.
    const mode_t mask = umask(027);
    EXPECT_TRUE(write_whole(path("new"), "n"));
    umask(mask);
    EXPECT_EQ(mode_of(path("new")), 0640u);
}

TEST_F(FileWriterTest, AbandonLeavesTheOldFile) {
    const std::string f = path("f");
    write_file(f, "old");
    FileWriter w;
    ASSERT_TRUE(fw_open(&w, f.c_str()));
    EXPECT_TRUE(fw_write(&w, "new", 3));
    fw_abandon(&w);
    EXPECT_EQ(read_file(f), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
    EXPECT_FALSE(fw_commit(&w));
}

TEST_F(FileWriterTest, ReplacementKeepsModesOwnerAndGroup) {
    const std::string f = path("f");
    write_file(f, "old");
    ASSERT_EQ(chmod(f.c_str(), 02640), 0);
    ASSERT_TRUE(give_to_user(f));
    const struct stat before = stat_of(f);
    EXPECT_TRUE(write_whole(f, "new"));
    const struct stat after = stat_of(f);
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(after.st_mode & 07777, 02640u);
    // Run as root, the user's file stays the user's.
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(FileWriterTest, FileTheUserMayNotWriteIsNotReplaced) {
    const std::string f = path("f");
    write_file(f, "old");
    ASSERT_EQ(chmod(f.c_str(), 0444), 0);
    ASSERT_TRUE(give_to_user(f));
    EXPECT_EQ(as_user([&] {
                  FileWriter w;
                  if (fw_open(&w, f.c_str())) return 1;
                  if (errno != EACCES) return 2;
                  return 0;
              }),
              0);
    EXPECT_EQ(read_file(f), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

TEST_F(FileWriterTest, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
    const std::string f = path("f");
    write_file(f, "old contents");
    ASSERT_EQ(chmod(f.c_str(), 0604), 0);
    ASSERT_TRUE(give_to_user(f));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_EQ(as_user([&] {
                  if (!write_whole(f, "new")) return 1;
                  // A new file cannot be made there at all.
                  FileWriter w;
                  if (fw_open(&w, (dir + "/other").c_str()) || errno != EACCES) return 2;
                  return 0;
              }),
              0);
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(mode_of(f), 0604u);
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

TEST_F(FileWriterTest, AnotherUsersFileInAStickyFolderIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    // The folder is root's, as /tmp is; the file is root's but the user may write it.
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string f = path("f");
    write_file(f, "old");
    ASSERT_EQ(chmod(f.c_str(), 0666), 0);
    EXPECT_EQ(as_user([&] { return write_whole(f, "new") ? 0 : 1; }), 0);
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(stat_of(f).st_uid, 0u);
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

TEST_F(FileWriterTest, SymbolicLinksAreWrittenThrough) {
    fs::create_directory(path("real"));
    struct Case {
        std::string link;
        std::string points_to;
        std::string target; // the file that gets the contents
    } cases[] = {
        {"rel", "real/a", "real/a"},        {"abs", path("real/b"), "real/b"},
        {"chain", "rel2", "real/c"}, // chain -> rel2 -> real/c
        {"real/up", "../real/d", "real/d"}, {"dangling", "real/e", "real/e"}, // the target is made
    };
    fs::create_symlink("real/c", path("rel2"));
    for (const auto &c : cases) {
        if (c.link != "dangling") write_file(path(c.target), "old");
        fs::create_symlink(c.points_to, path(c.link));
        EXPECT_TRUE(write_whole(path(c.link), "new " + c.link)) << c.link;
        EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
        EXPECT_EQ(read_file(path(c.target)), "new " + c.link) << c.link;
    }
    EXPECT_EQ(entries(path("real")), (std::vector<std::string>{"a", "b", "c", "d", "e", "up"}));

    fs::create_symlink("loop2", path("loop1"));
    fs::create_symlink("loop1", path("loop2"));
    FileWriter w;
    EXPECT_FALSE(fw_open(&w, path("loop1").c_str()));
    EXPECT_EQ(errno, ELOOP);
}

TEST_F(FileWriterTest, LinksPlantedAtGuessableNamesAreNeverFollowed) {
    const std::string victim = path("victim");
    write_file(victim, "keep me");
    const std::vector<std::string> planted = {"f.tmp", "f.XXXXXX", ".f.trolmer-XXXXXX",
                                              ".f.trolmer-AAAAAA", "trolmer.wrk"};
    for (const auto &name : planted)
        fs::create_symlink(victim, path(name));
    write_file(path("f"), "old");
    EXPECT_TRUE(write_whole(path("f"), "new"));
    EXPECT_EQ(read_file(path("f")), "new");
    EXPECT_EQ(read_file(victim), "keep me");
    for (const auto &name : planted)
        EXPECT_TRUE(fs::is_symlink(path(name))) << name;
}

TEST_F(FileWriterTest, PipeAndDevicesAreWrittenAsAPlainOpenWould) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(stdout);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // A writer that never opens the pipe must not hang the test.
        alarm(PIPE_WAIT_S);
        const std::string got = read_file(fifo);
        write_file(path("got"), got);
        _exit(0);
    }
    EXPECT_TRUE(write_whole(fifo, "through the pipe"));
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(read_file(path("got")), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
    EXPECT_EQ(entries(), (std::vector<std::string>{"fifo", "got"}));

    // Links of /proc that name no path: a pipe, and a file that has been removed.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(write_whole("/proc/self/fd/" + std::to_string(ends[1]), "magic"));
    char got[16] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "magic");
    EXPECT_EQ(close(ends[0]) | close(ends[1]), 0);
    const int removed = open(path("removed").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(removed, 0);
    ASSERT_EQ(unlink(path("removed").c_str()), 0);
    EXPECT_TRUE(write_whole("/proc/self/fd/" + std::to_string(removed), "still here"));
    EXPECT_EQ(pread(removed, got, sizeof got, 0), 10);
    EXPECT_EQ(std::string(got, 10), "still here");
    EXPECT_EQ(close(removed), 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"fifo", "got"}));

    const dev_t null_dev = stat_of("/dev/null").st_rdev;
    EXPECT_TRUE(write_whole("/dev/null", "gone"));
    EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode));
    EXPECT_EQ(stat_of("/dev/null").st_rdev, null_dev);

    // A full device fails at the latest at the commit, and says why.
    FileWriter w;
    ASSERT_TRUE(fw_open(&w, "/dev/full"));
    const std::string block(100000, 'x');
    fw_write(&w, block.data(), block.size());
    EXPECT_FALSE(fw_commit(&w));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(S_ISCHR(stat_of("/dev/full").st_mode));
}

TEST_F(FileWriterTest, FullFilesystemLeavesTheOldFileAndNoTemporary) {
    const std::string small = path("small");
    fs::create_directory(small);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A mount of our own that vanishes with the child.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(CANNOT_SET_UP);
        const std::string f = small + "/f";
        write_file(f, "old");
        const std::string big(200000, 'x');
        if (write_whole(f, big)) _exit(1);
        if (errno != ENOSPC) _exit(2);
        if (read_file(f) != "old") _exit(3);
        int names = 0;
        for (const auto &e : fs::directory_iterator(small)) {
            (void)e;
            names++;
        }
        _exit(names == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CANNOT_SET_UP) GTEST_SKIP() << "cannot mount a small tmpfs";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileWriterTest, StaleTemporariesOfAKilledRunAreRemoved) {
    const std::string f = path("f");
    write_file(f, "old");
    std::fflush(stdout);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        FileWriter w;
        if (fw_open(&w, f.c_str())) fw_write(&w, "half", 4);
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_EQ(entries().size(), 2u) << "the killed run left no temporary file";

    // What is not exactly a stale temporary of f, or not ours, stays.
    const std::vector<std::string> kept = {".f.trolmer-abc12",  ".f.trolmer-abc1234",
                                           ".g.trolmer-abc123", "f.trolmer-abc123",
                                           ".f.trolmer-abc12!", ".f.trolmer-abc123.x"};
    for (const auto &name : kept)
        write_file(path(name), "x");
    fs::create_symlink("victim", path(".f.trolmer-linkkk"));
    fs::create_directory(path(".f.trolmer-folder"));
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".f.trolmer-linkkk", ".f.trolmer-folder", "f"});
    if (geteuid() == 0) {
        write_file(path(".f.trolmer-others"), "x");
        ASSERT_EQ(chown(path(".f.trolmer-others").c_str(), NOBODY, NOBODY_GROUP), 0);
        expected.push_back(".f.trolmer-others");
    }
    // A writer still at work keeps its temporary file.
    FileWriter live;
    ASSERT_TRUE(fw_open(&live, f.c_str()));
    const std::string live_temp = fs::path(live.temp).filename().string();
    expected.push_back(live_temp);
    std::sort(expected.begin(), expected.end());

    EXPECT_TRUE(write_whole(f, "new"));
    EXPECT_EQ(entries(), expected);
    EXPECT_TRUE(fw_commit(&live));
    EXPECT_EQ(read_file(f), "");
}

TEST_F(FileWriterTest, NameTooLongForATemporaryIsWrittenInPlace) {
    // 250 characters: a name the folder takes, but not with the temporary's mark added.
    const std::string f = path(std::string(250, 'n'));
    EXPECT_TRUE(write_whole(f, "first"));
    EXPECT_EQ(read_file(f), "first");
    EXPECT_TRUE(write_whole(f, "second"));
    EXPECT_EQ(read_file(f), "second");
    fs::remove(f);
    // A file made in place that is then abandoned is removed again.
    FileWriter w;
    ASSERT_TRUE(fw_open(&w, f.c_str()));
    fw_abandon(&w);
    EXPECT_TRUE(entries().empty());
}

TEST_F(FileWriterTest, NamesThatCannotBeWrittenAreRefused) {
    fs::create_directory(path("sub"));
    write_file(path("file"), "x");
    struct Case {
        std::string name;
        int error;
    } cases[] = {
        {"", ENOENT},
        {path("missing/f"), ENOENT},
        {path("sub"), EISDIR},
        {path("sub/"), EISDIR},
        {path("file/f"), ENOTDIR},
        {path(std::string(300, 'n')), ENAMETOOLONG},
    };
    for (const auto &c : cases) {
        FileWriter w;
        EXPECT_FALSE(fw_open(&w, c.name.c_str())) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_FALSE(fw_write(&w, "x", 1));
        EXPECT_FALSE(fw_commit(&w));
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"file", "sub"}));
    EXPECT_TRUE(entries(path("sub")).empty());
}

} // namespace
