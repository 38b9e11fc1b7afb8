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
// (the parser reads header lines a byte at a time) and bounded by the request deadline;
// the buffer starts with what the head reader already took in.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const HttpServer::Limits& limits, std::string buffered)
        : _sock(sock), _limits(limits), _buf(std::move(buffered)) {}

    bool is_readable() const override {
        return _pos < _buf.size() || sockio::wait(_sock, false, static_cast<int>(_limits.io.count())) > 0;
    }
    // Also false once the client has gone: an event stream asks this between frames.
    bool is_writable() const override {
        return !sockio::peerClosed(_sock) && sockio::wait(_sock, true, static_cast<int>(_limits.io.count())) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (_pos < _buf.size()) {
            size_t n = std::min(size, _buf.size() - _pos);
            std::memcpy(ptr, _buf.data() + _pos, n);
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
        if (size >= kChunk) return static_cast<ssize_t>(sockio::receive(_sock, ptr, size));
        _buf.resize(kChunk);
        auto got = sockio::receive(_sock, _buf.data(), _buf.size());
        _buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
        _pos = 0;
        if (got <= 0) return static_cast<ssize_t>(got);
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

    // The head is in: the rest of the request must follow within the request limit.
    void beginRequest() {
        _reading = true;
        _deadline = Clock::now() + _limits.request;
    }
    // Bytes read past the answered request (the start of the next one).
    std::string takeUnread() { return _buf.substr(std::min(_pos, _buf.size())); }

private:
    static constexpr size_t kChunk = 4096;
    socket_t _sock;
    const HttpServer::Limits& _limits;
    std::string _buf;
    size_t _pos = 0;
    bool _reading = false;
    bool _tooSlow = false;
    Clock::time_point _deadline;
};

// The end of a request head: an empty line.
bool headComplete(const std::string& buf) {
    return buf.find("\r\n\r\n") != std::string::npos || buf.find("\n\n") != std::string::npos;
}

// How long a connection's first request bytes take on this machine's loopback at most, as
// seen by the thread that accepted it; a head not in by then goes to the reader thread.
constexpr int kQuickLookMs = 20;

} // namespace

HttpServer::HttpServer(Limits limits) : _limits(limits) {
    // What the answers announce in their Keep-Alive header.
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(_limits.idle).count()));
    set_keep_alive_max_count(_limits.maxRequestsPerConnection);
    size_t maxThreads = _limits.maxThreads;
    new_task_queue = [maxThreads] { return new ConnectionPool(maxThreads); };
    _workers = std::make_unique<ConnectionPool>(maxThreads);
}

HttpServer::~HttpServer() {
    _closing = true;
    _waiter.wake();
    if (_reader.joinable()) _reader.join();
    _workers->shutdown();
    std::lock_guard lock(_mu);
    for (auto& c : _arrived) sockio::close(c.sock);
    _arrived.clear();
}

void HttpServer::widenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void HttpServer::returnMemoryAfterResponse() { t_returnMemory = true; }

void HttpServer::closeAfterResponse(httplib::Response& res) {
    t_closeAfterResponse = true;
    if (res.get_header_value("Connection") != "close") res.set_header("Connection", "close");
}

bool HttpServer::stopping() const { return _closing || svr_sock_ == INVALID_SOCKET; }

bool HttpServer::process_and_close_socket(socket_t sock) {
    Waiting c;
    c.sock = sock;
    c.since = Clock::now();
    serve(std::move(c));
    return true;
}

HttpServer::Head HttpServer::readAvailable(Waiting& c) {
    char buf[4096];
    auto got = sockio::receive(c.sock, buf, sizeof buf);
    if (got <= 0) return Head::Failed; // closed by the client, or broken
    if (!c.started) {
        c.started = true;
        c.firstByte = Clock::now();
    }
    c.buffered.append(buf, static_cast<size_t>(got));
    if (headComplete(c.buffered)) return Head::Complete;
    return c.buffered.size() > _limits.maxHeadBytes ? Head::Failed : Head::Pending;
}

HttpServer::Head HttpServer::readHead(Waiting& c, int waitMs) {
    if (headComplete(c.buffered)) return Head::Complete;
    const auto until = Clock::now() + milliseconds(waitMs);
    for (;;) {
        int r = sockio::wait(c.sock, false, msUntil(until));
        if (r < 0) return Head::Failed;
        if (r == 0) return Head::Pending;
        Head h = readAvailable(c);
        if (h != Head::Pending) return h;
    }
}

void HttpServer::serve(Waiting c) {
    for (;;) {
        if (stopping()) break;
        Head h = readHead(c, kQuickLookMs);
        if (h == Head::Failed) break;
        if (h == Head::Pending) {
            // Idle between requests, or sending slowly: it waits without a thread.
            park(std::move(c));
            return;
        }
        ConnectionStream strm(c.sock, _limits, std::move(c.buffered));
        strm.beginRequest();
        t_closeAfterResponse = false;
        bool closed = false;
        bool last = c.served + 1 >= _limits.maxRequestsPerConnection;
        bool ok = process_request(strm, last, closed, nullptr);
        if (t_returnMemory) {
            t_returnMemory = false;
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        }
        if (!ok || closed || last || t_closeAfterResponse || strm.tooSlow()) break;
        c.buffered = strm.takeUnread();
        c.started = false;
        c.since = Clock::now();
        ++c.served;
    }
    t_closeAfterResponse = false;
    sockio::close(c.sock);
}

void HttpServer::park(Waiting c) {
    std::lock_guard lock(_mu);
    if (_closing) {
        sockio::close(c.sock);
        return;
    }
    _arrived.push_back(std::move(c));
    if (!_reader.joinable()) _reader = std::thread([this] { readHeads(); });
    _waiter.wake();
}

void HttpServer::readHeads() {
    std::vector<Waiting> conns;
    std::vector<socket_t> socks;
    std::vector<bool> readable;
    while (!stopping()) {
        {
            std::lock_guard lock(_mu);
            for (auto& c : _arrived) conns.push_back(std::move(c));
            _arrived.clear();
        }
        // Too slow (no request within the idle time, or a head taking longer than its
        // limit), or too many waiting: those waiting longest go first.
        const auto now = Clock::now();
        auto deadlineOf = [&](const Waiting& c) {
            return c.started ? c.firstByte + _limits.head : c.since + _limits.idle;
        };
        std::erase_if(conns, [&](const Waiting& c) {
            if (now < deadlineOf(c)) return false;
            sockio::close(c.sock);
            return true;
        });
        if (conns.size() > _limits.maxWaiting) {
            std::sort(conns.begin(), conns.end(), [](const Waiting& a, const Waiting& b) { return a.since < b.since; });
            const size_t extra = conns.size() - _limits.maxWaiting;
            for (size_t i = 0; i < extra; ++i) sockio::close(conns[i].sock);
            conns.erase(conns.begin(), conns.begin() + static_cast<std::ptrdiff_t>(extra));
        }
        int timeout = 200;
        for (const auto& c : conns) timeout = std::min(timeout, msUntil(deadlineOf(c)) + 1);
        socks.clear();
        for (const auto& c : conns) socks.push_back(c.sock);
        if (_waiter.wait(socks, readable, timeout) <= 0) continue;
        std::vector<Waiting> keep;
        keep.reserve(conns.size());
        for (size_t i = 0; i < conns.size(); ++i) {
            if (!readable[i]) {
                keep.push_back(std::move(conns[i]));
                continue;
            }
            Head h = readAvailable(conns[i]);
            if (h == Head::Pending) {
                keep.push_back(std::move(conns[i]));
            } else if (h == Head::Failed) {
                sockio::close(conns[i].sock);
            } else {
                _workers->enqueue([this, c = std::move(conns[i])]() mutable { serve(std::move(c)); });
            }
        }
        conns = std::move(keep);
    }
    for (auto& c : conns) sockio::close(c.sock);
}
