// A folder of the test's own, for the files it writes and reads back.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A fresh folder <parent>/<prefix>XXXXXX, removed with all it holds when the object goes.
// An entered one is the working directory until then, and the one before comes back first.
// A folder that cannot be made fails the test that wanted it.
class TempDir {
  public:
    enum Enter { STAY, ENTER };

    explicit TempDir(const std::string &prefix, Enter enter = STAY,
                     const std::filesystem::path &parent = "/tmp") {
        std::string name = (parent / (prefix + "XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), name);
        path_ = name;
        if (enter == ENTER) {
            entered_from_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (!entered_from_.empty()) std::filesystem::current_path(entered_from_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
    std::filesystem::path entered_from_;
};
