#include "setup/file_writer_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "setup/file_writer.h"

namespace {

// How often the writer looks again for what cannot be waited for as an event: the reader
// of a named pipe, a lock another process holds.
constexpr int LOOK_AGAIN_MS = 10;
constexpr long NS_PER_MS = 1000000;
constexpr long MS_PER_S = 1000;

volatile std::sig_atomic_t stopped = 0;

long long now_ms() {
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * MS_PER_S + t.tv_nsec / NS_PER_MS;
}

enum class Waited { ready, time_up, stopped };

// Sleeps until fd is ready for events (with fd < 0, until the time is up) or until the
// deadline. Every signal is held back except inside the sleep itself, so one that comes
// just before it still ends it.
Waited wait_until(int fd, short events, long long deadline) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    Waited result = Waited::time_up;
    for (;;) {
        if (stopped) {
            result = Waited::stopped;
            break;
        }
        const long long left = deadline - now_ms();
        if (left <= 0) break;
        struct pollfd p = {fd, events, 0};
        const struct timespec timeout = {static_cast<time_t>(left / MS_PER_S),
                                         static_cast<long>(left % MS_PER_S * NS_PER_MS)};
        const int n = ppoll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, &timeout, &old);
        if (n > 0) {
            result = Waited::ready;
            break;
        }
        if (n == 0) break;
        // Interrupted by a signal: the flag above tells whether it ends the wait.
        if (errno != EINTR) {
            // The next write finds out what is wrong with fd.
            result = Waited::ready;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

// Sleeps until the next look, within deadline. False, with errno, when there is none: the
// time is up (time_up_error), or a signal ended the wait (EINTR).
bool look_again_later(long long deadline, int time_up_error) {
    const long long now = now_ms();
    const Waited w =
        now >= deadline
            ? Waited::time_up
            : wait_until(-1, 0, now + LOOK_AGAIN_MS < deadline ? now + LOOK_AGAIN_MS : deadline);
    if (w == Waited::stopped) {
        errno = EINTR;
        return false;
    }
    if (w == Waited::time_up && now_ms() >= deadline) {
        errno = time_up_error;
        return false;
    }
    return true;
}

// write() without the SIGPIPE a pipe whose reader has gone would send: the writer reports
// EPIPE instead of the program ending with nothing saved.
ssize_t write_quietly(int fd, const char *data, size_t n) {
    sigset_t pipe_signal, old, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = write(fd, data, n);
    const int err = errno;
    if (written < 0 && err == EPIPE && !pending_before) {
        const struct timespec no_wait = {};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return written;
}

ssize_t stream_write(void *cookie, const char *data, size_t n) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    long long deadline = now_ms() + PIPE_WAIT_MS;
    while (done < n) {
        const ssize_t written = write_quietly(fd, data + done, n - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            deadline = now_ms() + PIPE_WAIT_MS;
            continue;
        }
        if (written < 0 && errno != EAGAIN) break;
        const Waited w = wait_until(fd, POLLOUT, deadline);
        if (w == Waited::stopped) {
            errno = EINTR;
            break;
        }
        if (w == Waited::time_up) {
            errno = ETIMEDOUT;
            break;
        }
    }
    // Less than n tells the stream that the write failed; errno says why.
    return static_cast<ssize_t>(done);
}

int stream_close(void *cookie) {
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

} // namespace

void fw_stop_waiting() {
    stopped = 1;
}

int open_for_stream(const char *path) {
    constexpr int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const long long deadline = now_ms() + PIPE_WAIT_MS;
    for (;;) {
        const int fd = open(path, flags);
        // ENXIO is a named pipe without a reader, or a device without its hardware.
        if (fd >= 0 || errno != ENXIO) return fd;
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            errno = ENXIO;
            return -1;
        }
        if (!look_again_later(deadline, ENXIO)) return -1;
    }
}

FILE *waiting_stream(int fd) {
    const cookie_io_functions_t io = {nullptr, stream_write, nullptr, stream_close};
    FILE *f = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), "wb", io);
    if (f == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

bool lock_waiting(int fd, int op) {
    const long long deadline = now_ms() + PIPE_WAIT_MS;
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        if (!look_again_later(deadline, EWOULDBLOCK)) return false;
    }
}
