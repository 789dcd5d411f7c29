#include "app/scpi_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/remote_state.h"
#include "app/scpi_session.h"
#include "display/keyboard.h"
#include "display/screen_provider.h"
#include "setup/exit_status.h"
#include "setup/settings.h"
#include "sweep/sweep_pass.h"

namespace {

// Connections the system holds until the next look at the sockets: a burst of connects
// between two looks waits there instead of being turned away.
constexpr int LISTEN_BACKLOG = 128;

int listen_fd = -1;
struct Client {
    int fd = -1;
    // The client has sent all it will (it closed its side): its replies still go out.
    bool sent_all = false;
};
Client clients[SCPI_CLIENTS];
// Large buffers: kept here once, not allocated per connection.
ScpiSession sessions[SCPI_CLIENTS];
std::chrono::steady_clock::time_point next_serve{};

void drop(int c) {
    close(clients[c].fd);
    clients[c].fd = -1;
}

// Takes what the client sent; false when it has gone.
bool receive(int c) {
    size_t room = 0;
    char *at = session_input_at(&sessions[c], &room);
    if (room == 0) return true;
    const ssize_t n = recv(clients[c].fd, at, room, MSG_DONTWAIT);
    if (n == 0) {
        clients[c].sent_all = true;
        return true;
    }
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    session_received(&sessions[c], static_cast<size_t>(n));
    return true;
}

// Sends what is queued; false when the client has gone or lets its replies pile up.
bool send_queued(int c) {
    ScpiSession &s = sessions[c];
    if (s.overflowed) return false;
    if (s.out_len > 0) {
        const ssize_t n = send(clients[c].fd, s.out, s.out_len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (n > 0) {
            std::memmove(s.out, s.out + n, s.out_len - static_cast<size_t>(n));
            s.out_len -= static_cast<size_t>(n);
        }
    }
    return s.out_len <= SCPI_OUTPUT_MAX;
}

// Runs the client's lines and sends the replies; drops it when it has gone, lets its
// replies pile up, or has sent all it will and had everything answered.
void run_client(int c) {
    const bool held = session_run(&sessions[c]);
    if (!send_queued(c)) {
        drop(c);
        return;
    }
    if (clients[c].sent_all && !held && sessions[c].out_len == 0) drop(c);
}

int free_slot() {
    for (int c = 0; c < SCPI_CLIENTS; c++)
        if (clients[c].fd < 0) return c;
    return -1;
}

void accept_clients() {
    for (;;) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int c = free_slot();
        // Clients that went since the poll make room first: one that connects after
        // another left is not refused for it.
        if (c < 0) {
            for (int o = 0; o < SCPI_CLIENTS; o++) {
                if (clients[o].fd < 0) continue;
                if (!receive(o))
                    drop(o);
                else
                    run_client(o);
            }
            c = free_slot();
        }
        // One too many is refused: its connection is closed at once.
        if (c < 0) {
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clients[c].fd = fd;
        clients[c].sent_all = false;
        session_reset(&sessions[c]);
    }
}

void serve(int timeout_ms) {
    pollfd fds[SCPI_CLIENTS + 1];
    int owner[SCPI_CLIENTS + 1];
    int n = 0;
    fds[n] = {listen_fd, POLLIN, 0};
    owner[n++] = -1;
    for (int c = 0; c < SCPI_CLIENTS; c++) {
        if (clients[c].fd < 0) continue;
        size_t room = 0;
        session_input_at(&sessions[c], &room);
        short events = room > 0 && !clients[c].sent_all ? POLLIN : 0;
        if (sessions[c].out_len > 0) events |= POLLOUT;
        fds[n] = {clients[c].fd, events, 0};
        owner[n++] = c;
    }
    if (poll(fds, static_cast<nfds_t>(n), timeout_ms) < 0) return;
    for (int i = 1; i < n; i++) {
        const int c = owner[i];
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !receive(c)) drop(c);
    }
    for (int c = 0; c < SCPI_CLIENTS; c++)
        if (clients[c].fd >= 0) run_client(c);
    if ((fds[0].revents & POLLIN) != 0) accept_clients();
}

// A wait for a key: the sockets served meanwhile, with no pass under way.
void wait_serving(int ms) {
    scpi_serve_wait(ms);
    screen_refresh();
}

} // namespace

int scpi_server_open() {
    if (settings.classic || settings.scpi_port == 0) return 0;
    sockaddr_storage addr{};
    socklen_t len = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&addr);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&addr);
    if (inet_pton(AF_INET, settings.scpi_bind, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(settings.scpi_port));
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, settings.scpi_bind, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(settings.scpi_port));
        len = sizeof *v6;
    } else {
        std::printf("ERROR: settings.scpi_bind=%s is not an IPv4 or IPv6 address.\n",
                    settings.scpi_bind);
        return EXIT_FATAL_STARTUP;
    }
    listen_fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (listen_fd >= 0) setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        listen(listen_fd, LISTEN_BACKLOG) != 0) {
        std::printf("ERROR: cannot listen on %s port %d for remote control: %s.\n",
                    settings.scpi_bind, settings.scpi_port, std::strerror(errno));
        if (listen_fd >= 0) close(listen_fd);
        listen_fd = -1;
        return EXIT_FATAL_STARTUP;
    }
    std::printf("Remote control: SCPI server on %s port %d\n", settings.scpi_bind,
                settings.scpi_port);
    remote_handler = scpi_serve_point;
    kb_set_wait(wait_serving);
    return 0;
}

void scpi_server_close() {
    if (listen_fd < 0) return;
    for (int c = 0; c < SCPI_CLIENTS; c++) {
        if (clients[c].fd < 0) continue;
        send_queued(c);
        drop(c);
    }
    close(listen_fd);
    listen_fd = -1;
    remote_handler = nullptr;
    kb_set_wait(nullptr);
}

bool scpi_server_running() {
    return listen_fd >= 0;
}

bool scpi_serve_point() {
    // The clock is read without a system call; the sockets only once an interval.
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_serve) {
        next_serve = now + std::chrono::nanoseconds(SCPI_SERVE_INTERVAL_NS);
        remote_set_sweeping(true);
        serve(0);
    }
    return remote_ends_pass();
}

void scpi_serve_wait(int ms) {
    if (listen_fd < 0) return;
    remote_set_sweeping(false);
    serve(ms);
}

int scpi_client_count() {
    int n = 0;
    for (const Client &c : clients)
        if (c.fd >= 0) ++n;
    return n;
}
