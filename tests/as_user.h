// Parts of a test that must run as an ordinary user: file modes do not bind root. Run as
// root, the part runs in a child process that has become user and group NOBODY; run as a
// user, it runs as that user in a child process too, so both report the same way.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOBODY_GROUP = 65534;
// The result of a part that could not start as the user.
constexpr int AS_USER_FAILED = 125;

// Runs part as an ordinary user and returns its result: 0 when every check held, else the
// number of the check that failed (or AS_USER_FAILED, or -1 for a crash).
inline int as_user(const std::function<int()> &part) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY_GROUP) != 0 || setuid(NOBODY) != 0))
            _exit(AS_USER_FAILED);
        const int result = part();
        std::fflush(stdout);
        _exit(result);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Hands path to the user that as_user runs as (nothing to do when the tests are that user).
inline bool give_to_user(const std::string &path) {
    return geteuid() != 0 || chown(path.c_str(), NOBODY, NOBODY_GROUP) == 0;
}
