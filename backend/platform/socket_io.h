#pragma once

#include <httplib.h>

#include <string>
#include <vector>

// The few socket calls the HTTP connection loop makes, for each platform.
namespace sockio {

// 1 when the socket is ready to read (or write), 0 after timeoutMs, -1 on error.
int wait(socket_t sock, bool forWrite, int timeoutMs);
// True once the peer has closed its end (or the connection broke).
bool peerClosed(socket_t sock);
// One recv / send; -1 on error (never raises SIGPIPE).
long long receive(socket_t sock, char* buf, size_t size);
long long send(socket_t sock, const char* buf, size_t size);
// Shuts both directions down and closes the socket.
void close(socket_t sock);
// Address and port of the remote (or local) end.
void address(socket_t sock, bool local, std::string& ip, int& port);

// Waits for many sockets at once; another thread can cut a wait short with wake().
class Waiter {
public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    // Fills `readable` (one entry per socket: data, end or error to read); returns the
    // number of such sockets, 0 after timeoutMs or a wake(), -1 on error.
    int wait(const std::vector<socket_t>& socks, std::vector<bool>& readable, int timeoutMs);
    void wake();

private:
    int _pipe[2] = {-1, -1}; // the wake-up channel where the platform has one
};

} // namespace sockio
