// The file writer: new contents replace the old only when complete, through links, with
// the old file's modes, owner, ACL and other names; what cannot be written is refused and
// changes nothing. Pipes wait within a limit that a signal cuts short, writers in several
// processes leave each other alone, and links planted in sticky folders are not followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup/file_writer.h"
#include "tests/as_user.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

// The result of a child that cannot set up what its test needs.
constexpr int CANNOT_SET_UP = 77;
constexpr unsigned PIPE_WAIT_S = 10;

class FileWriterTest : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_writer_"};
    const std::string dir = tmp.path();

    void SetUp() override { ASSERT_TRUE(give_to_user(dir)); }

    void TearDown() override {
        // Tests make folders read-only; the owner may always change that back.
        const std::string cmd = "chmod -R u+rwX '" + dir + "'";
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

// An access ACL as the kernel keeps it in its xattr: entries of tag, permissions and id,
// sorted by tag and id.
constexpr const char *ACL_XATTR = "system.posix_acl_access";
constexpr const char *DEFAULT_ACL_XATTR = "system.posix_acl_default";
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
constexpr uint16_t ACL_USER_OBJ = 0x01, ACL_USER = 0x02, ACL_GROUP_OBJ = 0x04, ACL_MASK = 0x10,
                   ACL_OTHER = 0x20;
constexpr uint32_t NO_ID = 0xFFFFFFFF;

std::string acl_blob(const std::vector<AclEntry> &entries) {
    std::string b;
    const auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    put(2, 4); // the format's version
    for (const AclEntry &e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return b;
}

// The xattr name of path, or "" when it has none.
std::string xattr_of(const std::string &path, const char *name) {
    char buf[4096];
    const ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Runs part in a child process that calls fw_stop_waiting at SIGTERM, as the program's
// own handler does, with SA_RESTART as there. The child tells through ready when it is
// about to begin; the test then sends SIGTERM. Returns part's result, or -1 when the child
// did not end by itself.
int with_signal(const std::function<int()> &part) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        struct sigaction sa = {};
        sa.sa_handler = [](int) { fw_stop_waiting(); };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        // A child that hangs is ended here, and the test fails.
        alarm(PIPE_WAIT_S);
        if (write(ready[1], "x", 1) != 1) _exit(CANNOT_SET_UP);
        _exit(part());
    }
    char c;
    if (read(ready[0], &c, 1) != 1) return -1;
    close(ready[0]);
    close(ready[1]);
    kill(child, SIGTERM);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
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
                  FileWriter w;
                  if (!fw_open(&w, f.c_str()) || !fw_write(&w, "new", 3)) return 1;
                  // The old contents stay until the new ones are complete.
                  if (read_file(f) != "old contents") return 3;
                  if (!fw_commit(&w)) return 4;
                  // A new file cannot be made there at all.
                  FileWriter other;
                  if (fw_open(&other, (dir + "/other").c_str()) || errno != EACCES) return 2;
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
        const std::string big(200000, 'x');
        // Replaced, and written in place (a file with a second name).
        for (const int names : {1, 2}) {
            write_file(f, "old");
            if (names == 2 && link(f.c_str(), (small + "/g").c_str()) != 0) _exit(CANNOT_SET_UP);
            if (write_whole(f, big)) _exit(1);
            if (errno != ENOSPC) _exit(2);
            if (read_file(f) != "old") _exit(3);
            int found = 0;
            for (const auto &e : fs::directory_iterator(small)) {
                (void)e;
                found++;
            }
            if (found != names) _exit(4);
        }
        _exit(0);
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

// A named pipe that nobody reads, or whose reader takes nothing: the writer waits, and the
// signal that ends the program ends the wait at once. A regular file is still written
// after it, as the saves at the end of a run are.
TEST_F(FileWriterTest, ASignalEndsTheWaitForAPipe) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool reader : {false, true}) {
        // A reader that is there but never reads: the pipe fills and the writer waits.
        const int reader_fd = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(reader_fd >= 0, reader);
        EXPECT_EQ(with_signal([&] {
                      FileWriter w;
                      const std::string block(1 << 20, 'x');
                      if (fw_open(&w, fifo.c_str())) {
                          if (!reader) return 1;
                          fw_write(&w, block.data(), block.size());
                          if (fw_commit(&w)) return 2;
                      } else if (reader) {
                          return 3;
                      }
                      if (errno != EINTR) return 4;
                      return write_whole(path("saved"), "saved") ? 0 : 5;
                  }),
                  0)
            << (reader ? "a reader that takes nothing" : "no reader");
        EXPECT_EQ(read_file(path("saved")), "saved");
        if (reader_fd >= 0) close(reader_fd);
    }
}

// Without a signal the wait has its limit; a reader that goes away fails the write and
// ends nothing else (no SIGPIPE).
TEST_F(FileWriterTest, APipeWithoutAReaderIsGivenUp) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FileWriter w;
    EXPECT_FALSE(fw_open(&w, fifo.c_str()));
    EXPECT_EQ(errno, ENXIO);

    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(fw_open(&w, fifo.c_str()));
    ASSERT_EQ(close(reader), 0);
    fw_write(&w, "gone", 4);
    EXPECT_FALSE(fw_commit(&w));
    EXPECT_EQ(errno, EPIPE);
}

// Writers in several processes commit to one file at once: none fails, none takes another's
// temporary file, and the file is always one writer's whole contents.
TEST_F(FileWriterTest, WritersAtOnceOnOneFileAllSucceed) {
    constexpr int PROCESSES = 4;
    constexpr int COMMITS = 400;
    const std::string f = path("f");
    const auto contents = [](int writer) {
        return std::string(3000, static_cast<char>('a' + writer));
    };
    write_file(f, contents(0));
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (int p = 1; p <= PROCESSES; p++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            for (int i = 0; i < COMMITS; i++) {
                if (!write_whole(f, contents(p))) failed++;
                const std::string now = read_file(f);
                if (now.size() != 3000u || now != std::string(3000, now[0])) _exit(2);
            }
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"f"});
}

// What a replacement cannot keep, writing in place keeps: another user's file stays theirs,
// a file's other names stay its names. Modes go on after the contents, so an ordinary user
// keeps the set-group-id bit; a replacement keeps the access ACL.
TEST_F(FileWriterTest, OwnerLinksModesAndAclAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    // Root's file that anybody may write, in the user's folder.
    const std::string roots = path("roots");
    write_file(roots, "old");
    ASSERT_EQ(chmod(roots.c_str(), 0666), 0);
    EXPECT_EQ(as_user([&] { return write_whole(roots, "new") ? 0 : 1; }), 0);
    EXPECT_EQ(read_file(roots), "new");
    EXPECT_EQ(stat_of(roots).st_uid, 0u);
    EXPECT_EQ(stat_of(roots).st_gid, 0u);

    // The user's set-group-id file, replaced and (with a second name) written in place.
    const std::string setgid = path("setgid");
    const std::string other_name = path("other_name");
    for (const bool linked : {false, true}) {
        write_file(setgid, "old");
        ASSERT_TRUE(give_to_user(setgid));
        ASSERT_EQ(chmod(setgid.c_str(), 02775), 0);
        if (linked) {
            ASSERT_EQ(link(setgid.c_str(), other_name.c_str()), 0);
        }
        const ino_t inode = stat_of(setgid).st_ino;
        EXPECT_EQ(as_user([&] { return write_whole(setgid, "new") ? 0 : 1; }), 0);
        EXPECT_EQ(mode_of(setgid), 02775u) << linked;
        EXPECT_EQ(read_file(setgid), "new");
        if (linked) {
            EXPECT_EQ(read_file(other_name), "new");
            EXPECT_EQ(stat_of(setgid).st_ino, inode);
            EXPECT_EQ(stat_of(setgid).st_nlink, 2u);
        }
    }

    // The user's files: one with an ACL, kept on the replacement, and one without, which
    // gets none from the folder's default ACL either.
    const std::string with_acl = path("with_acl");
    const std::string without = path("without");
    write_file(with_acl, "old");
    write_file(without, "old");
    ASSERT_EQ(chmod(without.c_str(), 0644), 0);
    const std::string acl = acl_blob({{ACL_USER_OBJ, 6, NO_ID},
                                      {ACL_USER, 6, NOBODY},
                                      {ACL_GROUP_OBJ, 4, NO_ID},
                                      {ACL_MASK, 6, NO_ID},
                                      {ACL_OTHER, 0, NO_ID}});
    ASSERT_EQ(setxattr(with_acl.c_str(), ACL_XATTR, acl.data(), acl.size(), 0), 0);
    const std::string folder_acl = acl_blob({{ACL_USER_OBJ, 7, NO_ID},
                                             {ACL_USER, 7, 4321},
                                             {ACL_GROUP_OBJ, 5, NO_ID},
                                             {ACL_MASK, 7, NO_ID},
                                             {ACL_OTHER, 5, NO_ID}});
    ASSERT_EQ(setxattr(dir.c_str(), DEFAULT_ACL_XATTR, folder_acl.data(), folder_acl.size(), 0), 0);
    const mode_t acl_mode = mode_of(with_acl);
    ASSERT_TRUE(give_to_user(with_acl) && give_to_user(without));
    EXPECT_EQ(as_user([&] {
                  return write_whole(with_acl, "new") && write_whole(without, "new") ? 0 : 1;
              }),
              0);
    EXPECT_EQ(xattr_of(with_acl, ACL_XATTR), acl);
    EXPECT_EQ(mode_of(with_acl), acl_mode);
    EXPECT_EQ(xattr_of(without, ACL_XATTR), "");
    EXPECT_EQ(mode_of(without), 0644u);
    EXPECT_EQ(read_file(with_acl), "new");
}

// A link in a sticky folder that everyone may write is followed only when it belongs to
// the folder's owner or to whoever follows it; root never writes through another user's.
TEST_F(FileWriterTest, LinksPlantedInAStickyFolderAreNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    const std::string sticky = path("sticky");
    const std::string real = path("real");
    fs::create_directory(sticky);
    fs::create_directory(real);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(chmod(real.c_str(), 0777), 0);
    const std::string victim = real + "/victim";
    write_file(victim, "keep me");
    ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
    const auto plant = [&](const std::string &name, const std::string &to, uid_t owner) {
        const std::string at = sticky + "/" + name;
        fs::create_symlink(to, at);
        return lchown(at.c_str(), owner, owner == 0 ? 0 : NOBODY_GROUP) == 0;
    };
    ASSERT_TRUE(plant("users_file", victim, NOBODY));
    ASSERT_TRUE(plant("users_folder", real, NOBODY));
    ASSERT_TRUE(plant("roots_file", real + "/roots", 0));
    struct Case {
        std::string name;
        bool as_root;
        bool followed;
    } cases[] = {
        {"users_file", true, false},       {"users_folder/victim", true, false},
        {"users_folder/new", true, false}, {"roots_file", true, true},
        {"users_file", false, true}, // the user's own link
    };
    for (const Case &c : cases) {
        const std::string at = sticky + "/" + c.name;
        const auto attempt = [&] {
            FileWriter w;
            if (!fw_open(&w, at.c_str())) return errno == EACCES ? 1 : 2;
            fw_write(&w, "written", 7);
            return fw_commit(&w) ? 0 : 3;
        };
        EXPECT_EQ(c.as_root ? attempt() : as_user(attempt), c.followed ? 0 : 1)
            << c.name << (c.as_root ? " as root" : " as the user");
        EXPECT_TRUE(fs::is_symlink(sticky + "/" + c.name.substr(0, c.name.find('/'))));
        if (!c.followed) {
            EXPECT_EQ(read_file(victim), "keep me") << c.name;
        }
    }
    EXPECT_EQ(read_file(real + "/roots"), "written");
    EXPECT_EQ(read_file(victim), "written");
    EXPECT_FALSE(fs::exists(real + "/new"));
    // In a sticky folder the user owns, the user's links are the folder owner's.
    ASSERT_EQ(chown(sticky.c_str(), NOBODY, NOBODY_GROUP), 0);
    EXPECT_EQ(as_user([&] { return write_whole(sticky + "/users_folder/new", "n") ? 0 : 1; }), 0);
    EXPECT_EQ(read_file(real + "/new"), "n");
}

} // namespace
