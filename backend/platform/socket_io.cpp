/*
 * POSIX socket helpers that retry interrupted calls and otherwise return the raw result. Waiter
 * pairs a non-blocking pipe with the sockets it polls, so another thread can end a wait early by
 * calling wake.
 */
#ifndef _WIN32
#include "platform/socket_io.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockio {

// Returns 1 when ready, 0 on timeout and -1 on error. An invalid descriptor (POLLNVAL) also gives
// -1.
int wait(socket_t sock, bool forWrite, int timeoutMs) {
    pollfd p{sock, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    for (;;) {
        int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        if (p.revents & POLLNVAL) return -1;
        return 1;
    }
}

bool peerClosed(socket_t sock) {
    pollfd p{sock, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    // Hang-up or error flags decide at once. Otherwise one byte is peeked without consuming it: 0
    // means an orderly shutdown, and EAGAIN means the connection is open with nothing pending.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) return true;
    char c;
    ssize_t n = ::recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

long long receive(socket_t sock, char* buf, size_t size) {
    for (;;) {
        ssize_t n = ::recv(sock, buf, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

long long send(socket_t sock, const char* buf, size_t size) {
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        ssize_t n = ::send(sock, buf, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// shutdown ends the connection for the peer even if another descriptor still refers to the socket.
void close(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

void address(socket_t sock, bool local, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    // On failure, ip and port keep their earlier values. For a family other than IPv4 or IPv6, ip
    // becomes empty and port is left unchanged.
    if ((local ? ::getsockname(sock, sa, &len) : ::getpeername(sock, sa, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

Waiter::Waiter() {
    if (::pipe(_pipe) == 0) {
        // Non-blocking ends keep wake from blocking when the pipe is full, and let the drain loop
        // in wait stop once the pipe is empty.
        for (int fd : _pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    } else {
        _pipe[0] = _pipe[1] = -1;
    }
}

Waiter::~Waiter() {
    for (int fd : _pipe)
        if (fd >= 0) ::close(fd);
}

void Waiter::wake() {
    if (_pipe[1] < 0) return;
    char c = 1;
    [[maybe_unused]] auto n = ::write(_pipe[1], &c, 1);
}

int Waiter::wait(const std::vector<socket_t>& socks, std::vector<bool>& readable, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(socks.size() + 1);
    for (socket_t s : socks) fds.push_back({s, POLLIN, 0});
    if (_pipe[0] >= 0) fds.push_back({_pipe[0], POLLIN, 0});
    int n;
    do {
        // Without a pipe, wake cannot interrupt the poll, so the timeout is capped at 20 ms and
        // control returns to the caller to check again.
        n = ::poll(fds.data(), fds.size(), _pipe[0] >= 0 ? timeoutMs : std::min(timeoutMs, 20));
    } while (n < 0 && errno == EINTR);
    readable.assign(socks.size(), false);
    if (n <= 0) return n;
    int count = 0;
    for (size_t i = 0; i < socks.size(); ++i) {
        readable[i] = fds[i].revents != 0;
        count += readable[i] ? 1 : 0;
    }
    // The wake bytes are drained so the next wait blocks again. A wake alone makes this return 0
    // with no socket marked readable.
    if (_pipe[0] >= 0 && fds.back().revents) {
        char buf[64];
        while (::read(_pipe[0], buf, sizeof buf) > 0) {
        }
    }
    return count;
}

} // namespace sockio
#endif
