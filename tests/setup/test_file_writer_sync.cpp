// Written files reach the disk before they replace the old ones: the writer syncs the new
// contents before its rename, and before the commit of a file written in place. This test
// program puts its own fsync and rename in front of the system's to see their order.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/file_writer.h"
#include "setup/setup_file.h"
#include "tests/as_user.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Event {
    std::string kind; // "fsync" or "rename"
    std::string path; // the file synced, or the new name
};
std::vector<Event> events;

std::string path_of(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

} // namespace

extern "C" int fsync(int fd) {
    events.push_back({"fsync", path_of(fd)});
    return reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"))(fd);
}

extern "C" int rename(const char *from, const char *to) {
    events.push_back({"rename", to});
    return reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"))(from,
                                                                                             to);
}

namespace {

class WriterSync : public ::testing::Test {
  protected:
    TempDir tmp{"trolmer_sync_"};
    const std::string dir = fs::canonical(tmp.path()).string();
    void SetUp() override { events.clear(); }
    void TearDown() override { SET_FNAME[0] = '\0'; }
    // The events that concern file (its temporary's sync, its rename).
    std::vector<std::string> order_for(const std::string &file) {
        std::vector<std::string> order;
        const std::string temp_prefix =
            dir + "/." + fs::path(file).filename().string() + ".trolmer-";
        for (const Event &e : events) {
            if (e.kind == "rename" && e.path == file) order.push_back("rename");
            if (e.kind == "fsync" && (e.path == file || e.path.rfind(temp_prefix, 0) == 0))
                order.push_back("fsync");
        }
        return order;
    }
};

TEST_F(WriterSync, ANewFileIsSyncedBeforeItReplacesTheOld) {
    const std::string f = dir + "/traces.sav";
    write_file(f, "old");
    FileWriter w;
    ASSERT_TRUE(fw_open(&w, f.c_str()));
    ASSERT_TRUE(fw_write(&w, "new", 3));
    ASSERT_TRUE(fw_commit(&w));
    EXPECT_EQ(order_for(f), (std::vector<std::string>{"fsync", "rename"}));
    EXPECT_EQ(read_file(f), "new");
}

TEST_F(WriterSync, AFileWrittenInPlaceIsSyncedBeforeTheCommitSucceeds) {
    // A folder that takes no temporary file: the file is written in place.
    const std::string folder = dir + "/ro";
    fs::create_directory(folder);
    const std::string f = folder + "/trolmgen.zer";
    write_file(f, "old");
    ASSERT_TRUE(give_to_user(f));
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(as_user([&] {
                  FileWriter w;
                  if (!fw_open(&w, f.c_str()) || !fw_write(&w, "new", 3) || !fw_commit(&w))
                      return 1;
                  return order_for(f) == std::vector<std::string>{"fsync"} ? 0 : 2;
              }),
              0);
    EXPECT_EQ(read_file(f), "new");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

TEST_F(WriterSync, TheSetupRewriteIsSyncedBeforeItReplacesTheOld) {
    const std::string f = dir + "/t.set";
    write_file(f, "center=1\n");
    std::snprintf(SET_FNAME, sizeof SET_FNAME, "%s", f.c_str());
    demo = 0;
    update_set_string("center", "2");
    EXPECT_EQ(read_file(f), "center=2\n");
    EXPECT_EQ(order_for(f), (std::vector<std::string>{"fsync", "rename"}));
}

} // namespace
