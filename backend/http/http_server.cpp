#include "http/http_server.h"

#include "http/connection_pool.h"
#include "platform/socket_io.h"

#include <algorithm>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

thread_local bool t_closeAfterResponse = false;
thread_local bool t_returnMemory = false;

int msUntil(Clock::time_point t) {
    auto left = std::chrono::duration_cast<milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

// One connection's socket as the library's parser reads and writes it. Reads are buffered
// (the parser reads header lines a byte at a time) and bounded by the request deadline.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const HttpServer::Limits& limits) : _sock(sock), _limits(limits) {}

    bool is_readable() const override {
        return _pos < _len || sockio::wait(_sock, false, static_cast<int>(_limits.io.count())) > 0;
    }
    // Also false once the client has gone: an event stream asks this between frames.
    bool is_writable() const override {
        return !sockio::peerClosed(_sock) && sockio::wait(_sock, true, static_cast<int>(_limits.io.count())) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (_pos < _len) {
            size_t n = std::min(size, _len - _pos);
            std::memcpy(ptr, _buf + _pos, n);
            _pos += n;
            return static_cast<ssize_t>(n);
        }
        int wait = static_cast<int>(_limits.io.count());
        if (_reading) {
            wait = std::min(wait, msUntil(_deadline));
            if (wait == 0) {
                _tooSlow = true; // the request is cut, and the connection with it
                return -1;
            }
        }
        if (sockio::wait(_sock, false, wait) <= 0) {
            _tooSlow = _tooSlow || (_reading && Clock::now() >= _deadline);
            return -1;
        }
        if (size >= sizeof _buf) return static_cast<ssize_t>(sockio::receive(_sock, ptr, size));
        auto got = sockio::receive(_sock, _buf, sizeof _buf);
        if (got <= 0) return static_cast<ssize_t>(got);
        _pos = 0;
        _len = static_cast<size_t>(got);
        return read(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        _reading = false;
        if (sockio::wait(_sock, true, static_cast<int>(_limits.io.count())) <= 0) return -1;
        return static_cast<ssize_t>(sockio::send(_sock, ptr, size));
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { sockio::address(_sock, false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { sockio::address(_sock, true, ip, port); }
    socket_t socket() const override { return _sock; }
    bool tooSlow() const { return _tooSlow; }

    // Waits for the next request to begin; false when the client stays silent for
    // `idle`, goes away, or `stopping` turns true.
    template <class Stopping> bool awaitRequest(milliseconds idle, Stopping stopping) {
        auto until = Clock::now() + idle;
        while (_pos >= _len) {
            if (stopping()) return false;
            int slice = std::min(msUntil(until), 200);
            int r = sockio::wait(_sock, false, slice);
            if (r < 0) return false;
            if (r > 0) break;
            if (Clock::now() >= until) return false;
        }
        _reading = true;
        _deadline = Clock::now() + _limits.request;
        return true;
    }

private:
    socket_t _sock;
    const HttpServer::Limits& _limits;
    char _buf[4096];
    size_t _pos = 0, _len = 0;
    bool _reading = false;
    bool _tooSlow = false;
    Clock::time_point _deadline;
};

} // namespace

HttpServer::HttpServer(Limits limits) : _limits(limits) {
    // What the answers announce in their Keep-Alive header.
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(_limits.idle).count()));
    set_keep_alive_max_count(_limits.maxRequestsPerConnection);
    size_t maxThreads = _limits.maxThreads;
    new_task_queue = [maxThreads] { return new ConnectionPool(maxThreads); };
}

void HttpServer::widenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void HttpServer::returnMemoryAfterResponse() { t_returnMemory = true; }

void HttpServer::closeAfterResponse(httplib::Response& res) {
    t_closeAfterResponse = true;
    if (res.get_header_value("Connection") != "close") res.set_header("Connection", "close");
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    {
        ConnectionStream strm(sock, _limits);
        auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
        for (size_t served = 0; served < _limits.maxRequestsPerConnection; ++served) {
            if (!strm.awaitRequest(_limits.idle, stopping)) break;
            t_closeAfterResponse = false;
            bool closed = false;
            bool last = served + 1 == _limits.maxRequestsPerConnection;
            ok = process_request(strm, last, closed, nullptr);
            if (t_returnMemory) {
                t_returnMemory = false;
#ifdef __GLIBC__
                malloc_trim(0);
#endif
            }
            if (!ok || closed || t_closeAfterResponse || strm.tooSlow()) break;
        }
    }
    t_closeAfterResponse = false;
    sockio::close(sock);
    return ok;
}
