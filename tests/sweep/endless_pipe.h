// A named pipe that a thread of its own feeds without end: a head, then one text again and
// again, until the reader closes its end. What the file readers must give up on.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class EndlessPipe {
  public:
    EndlessPipe(const std::string &path, const std::string &head, const std::string &repeated)
        : path_(path), made_(mkfifo(path.c_str(), 0600) == 0) {
        if (!made_) return;
        writer_ = std::thread([this, head, repeated] { feed(head, repeated); });
    }
    ~EndlessPipe() {
        if (!made_) return;
        // A reader that never came: open and close the other end, so the writer's open
        // returns and its first write fails.
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        writer_.join();
        unlink(path_.c_str());
    }
    EndlessPipe(const EndlessPipe &) = delete;
    EndlessPipe &operator=(const EndlessPipe &) = delete;

    bool made() const { return made_; }
    // Bytes written before the reader went away.
    long written() const { return written_; }

  private:
    void feed(const std::string &head, const std::string &repeated) {
        // A write to a pipe nobody reads fails with EPIPE instead of ending the test.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = open(path_.c_str(), O_WRONLY);
        if (fd < 0) return;
        bool ok = put(fd, head);
        while (ok)
            ok = put(fd, repeated);
        close(fd);
    }
    bool put(int fd, const std::string &text) {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
            written_ += n;
        }
        return true;
    }

    std::string path_;
    bool made_;
    std::atomic<long> written_ = 0;
    std::thread writer_;
};
