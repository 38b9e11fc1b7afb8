/*
 * Implements the sockio calls on Windows over Winsock. WSAPoll answers the questions about
 * readiness and closure, recv and send move bytes, and getsockname or getpeername give the
 * endpoint addresses. Waiter has no wake-up channel on this platform, so its wait polls in slices
 * of at most 20 ms. A socket added by another thread is therefore seen on the caller's next round
 * instead of interrupting the current one.
 */
#include "platform/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace sockio {

// WSAPoll returns the count of ready entries, 0 on timeout and a negative value on failure; the
// three cases map onto 1, 0 and -1.
int wait(socket_t sock, bool forWrite, int timeoutMs) {
    WSAPOLLFD p{sock, static_cast<SHORT>(forWrite ? POLLWRNORM : POLLRDNORM), 0};
    int n = WSAPoll(&p, 1, timeoutMs);
    if (n <= 0) return n == 0 ? 0 : -1;
    // POLLNVAL in revents means the handle is not a valid socket, so it counts as an error even
    // though WSAPoll reported it ready.
    return (p.revents & POLLNVAL) ? -1 : 1;
}

bool peerClosed(socket_t sock) {
    WSAPOLLFD p{sock, POLLRDNORM, 0};
    // A zero timeout makes this a non-blocking check: nothing pending, or a failed poll, both
    // report the peer as still connected.
    if (WSAPoll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
    char c;
    // MSG_PEEK looks at one byte without consuming it, so request data stays queued for receive. A
    // result of 0 is an orderly close, and any error other than WSAEWOULDBLOCK means the
    // connection broke.
    int n = ::recv(sock, &c, 1, MSG_PEEK);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

// Winsock takes an int length, so the size is narrowed before the call.
long long receive(socket_t sock, char* buf, size_t size) { return ::recv(sock, buf, static_cast<int>(size), 0); }

long long send(socket_t sock, const char* buf, size_t size) { return ::send(sock, buf, static_cast<int>(size), 0); }

void close(socket_t sock) {
    ::shutdown(sock, SD_BOTH);
    ::closesocket(sock);
}

void address(socket_t sock, bool local, std::string& ip, int& port) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    // When the lookup fails, ip and port keep whatever the caller passed in.
    if ((local ? ::getsockname(sock, sa, &len) : ::getpeername(sock, sa, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    // For a family other than IPv4 or IPv6, text stays zero-filled, so ip becomes empty and port
    // keeps its earlier value.
    ip = text;
}

// No pipe to wake WSAPoll with: a new socket is taken up at the next short round.
Waiter::Waiter() = default;
Waiter::~Waiter() = default;
void Waiter::wake() {}

// readable is resized to match socks and cleared first, so its entries line up with socks by index
// even on timeout or error.
int Waiter::wait(const std::vector<socket_t>& socks, std::vector<bool>& readable, int timeoutMs) {
    readable.assign(socks.size(), false);
    // Each poll lasts at most 20 ms, which bounds how long a newly added socket waits to be seen.
    // For example, timeoutMs 5000 polls for 20 ms and timeoutMs 7 polls for 7.
    const int slice = timeoutMs < 20 ? timeoutMs : 20;
    // An empty set sleeps for the slice instead of polling and then reports a timeout.
    if (socks.empty()) {
        ::Sleep(static_cast<DWORD>(slice));
        return 0;
    }
    std::vector<WSAPOLLFD> fds;
    fds.reserve(socks.size());
    for (socket_t s : socks) fds.push_back({s, POLLRDNORM, 0});
    int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), slice);
    if (n <= 0) return n == 0 ? 0 : -1;
    int count = 0;
    for (size_t i = 0; i < socks.size(); ++i) {
        // Any revents bit, including POLLHUP or POLLERR, marks the socket readable, so the
        // caller's next receive sees the end or the error.
        readable[i] = fds[i].revents != 0;
        count += readable[i] ? 1 : 0;
    }
    return count;
}

} // namespace sockio
