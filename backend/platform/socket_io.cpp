#ifndef _WIN32
#include "platform/socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockio {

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
        ssize_t n = ::send(sock, buf, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void close(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

void address(socket_t sock, bool local, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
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

} // namespace sockio
#endif
