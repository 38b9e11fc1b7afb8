#pragma once

#include <httplib.h>

#include <string>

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

} // namespace sockio
