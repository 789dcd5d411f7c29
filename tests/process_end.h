// The end of a program a test started, waited for as it happens, within a limit.
#pragma once

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The exit status of the process, 128 + the signal that ended it (134 for an abort), or -1
// when it has not ended within limit_ms (it is then killed).
inline int end_status(pid_t pid, int limit_ms) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, limit_ms);
        close(fd);
        if (ready <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process has ended (it is then reaped, its status in *status as end_status
// gives it); false while it runs.
inline bool has_ended(pid_t pid, int *status) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) != pid) return false;
    *status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : (WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    return true;
}
