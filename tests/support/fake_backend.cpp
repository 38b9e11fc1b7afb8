/*
 * Runs a cpp-httplib server on a loopback port in a background thread and answers every request
 * through _serve. _serve records the request, picks the newest route whose method and whole path
 * match, and replies from that handler's Reply. Routes, recorded requests, open streams and the
 * stopping flag all sit behind _mutex, and _wake is the single condition variable that ends delays
 * and wakes stream writers. Each streaming reply owns a Stream queue, which sendRaw fills and an
 * httplib chunk provider drains.
 */
#include "fake_backend.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Compares header names ignoring case, as HTTP requires; the unsigned char cast keeps std::tolower
// defined for bytes above 127, and different lengths fail at once.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

// Chunks queued for one streaming response and not yet written; closed tells its provider to
// finish once the queue is drained.
struct FakeBackend::Stream {
    std::deque<std::string> chunks;
    bool closed = false;
};

// Returns the first match in multimap order, so an absent header and an empty value look alike;
// hasHeader tells them apart.
std::string FakeBackend::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

bool FakeBackend::Request::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& kv) { return sameName(kv.first, name); });
}

FakeBackend::FakeBackend() { start(); }

FakeBackend::~FakeBackend() { stop(); }

void FakeBackend::start() {
    // A second start() while a server exists does nothing.
    if (_server) return;
    _server = std::make_unique<httplib::Server>();
    // One request per connection: nothing idles in keep-alive when the fake stops, and a
    // restarted fake never sees a client's stale pooled connection.
    _server->set_keep_alive_max_count(1);
    // Every method and path goes to _serve, so unmatched requests get the JSON 404 from there
    // rather than httplib's own.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { _serve(req, res); };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Patch(".*", handler);
    _server->Delete(".*", handler);
    _server->Options(".*", handler);
    // The first start takes any free port; a start after stop() reuses _port so baseUrl() stays
    // valid, and throws if that port is now taken.
    if (_port == 0) {
        _port = _server->bind_to_any_port("127.0.0.1");
    } else if (!_server->bind_to_port("127.0.0.1", _port)) {
        _server.reset();
        throw std::runtime_error("FakeBackend: cannot listen again on port " + std::to_string(_port));
    }
    if (_port <= 0) {
        _server.reset();
        throw std::runtime_error("FakeBackend: cannot bind a loopback port");
    }
    {
        std::lock_guard lock(_mutex);
        // Clears the flag left by an earlier stop() so scripted delays run their full time again.
        _stopping = false;
    }
    // The socket already listens; connections queue until the loop accepts them.
    _thread = std::thread([server = _server.get()] { server->listen_after_bind(); });
    // httplib's stop() does nothing until the accept loop runs: wait for it.
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeBackend::stop() {
    if (!_server) return;
    {
        std::lock_guard lock(_mutex);
        // Marking every stream closed lets each provider write what is queued, finish its response
        // and return, so the server thread can be joined.
        _stopping = true;
        for (auto& s : _streams) s->closed = true;
    }
    _wake.notify_all();
    _server->stop();
    if (_thread.joinable()) _thread.join();
    _server.reset();
    std::lock_guard lock(_mutex);
    _streams.clear();
}

bool FakeBackend::isRunning() const { return _server != nullptr; }

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

void FakeBackend::on(const std::string& method, const std::string& pathRegex, Reply reply) {
    // The fixed Reply is copied into a handler that returns it for every matching request.
    on(method, pathRegex, Handler([reply](const Request&) { return reply; }));
}

void FakeBackend::on(const std::string& method, const std::string& pathRegex, Handler handler) {
    std::lock_guard lock(_mutex);
    // Later rules win because _serve searches from the end; the regex is compiled here, so a bad
    // pattern throws std::regex_error from on().
    _routes.push_back(Route{method, std::regex(pathRegex), std::move(handler)});
}

void FakeBackend::clearRoutes() {
    std::lock_guard lock(_mutex);
    _routes.clear();
}

std::vector<FakeBackend::Request> FakeBackend::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

// Both method and query-free path must match exactly; use requests() and target to check query
// strings.
std::vector<FakeBackend::Request> FakeBackend::requestsTo(const std::string& method, const std::string& path) const {
    std::lock_guard lock(_mutex);
    std::vector<Request> out;
    for (const Request& r : _requests)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

void FakeBackend::clearRequests() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

void FakeBackend::sendEvent(const std::string& name, const std::string& data) {
    // Server-sent events framing: the blank line ends one event.
    sendRaw("event: " + name + "\ndata: " + data + "\n\n");
}

void FakeBackend::sendRaw(const std::string& chunk) {
    {
        std::lock_guard lock(_mutex);
        // Each open stream gets its own copy; a stream opened afterwards never receives this
        // chunk.
        for (auto& s : _streams) s->chunks.push_back(chunk);
    }
    _wake.notify_all();
}

void FakeBackend::closeStreams() {
    {
        std::lock_guard lock(_mutex);
        for (auto& s : _streams) s->closed = true;
    }
    _wake.notify_all();
}

int FakeBackend::openStreamCount() const {
    std::lock_guard lock(_mutex);
    // A stream stays listed until httplib releases its response, so closed but unreleased streams
    // are left out of the count.
    return static_cast<int>(std::count_if(_streams.begin(), _streams.end(), [](const auto& s) { return !s->closed; }));
}

bool FakeBackend::_sleepInterruptibly(std::chrono::milliseconds d) {
    std::unique_lock lock(_mutex);
    // The predicate form of wait_for returns true only when _stopping was set, so this returns
    // true when the whole delay passed and false when stop() cut it short.
    return !_wake.wait_for(lock, d, [this] { return _stopping; });
}

void FakeBackend::_serve(const httplib::Request& req, httplib::Response& res) {
    Request recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    recorded.target = req.target.empty() ? req.path : req.target;
    for (const auto& [k, v] : req.headers) recorded.headers.emplace(k, v);
    recorded.body = req.body;
    for (const auto& [name, file] : req.files)
        recorded.files.push_back({file.name, file.filename, file.content_type, file.content});

    Handler handler;
    {
        std::lock_guard lock(_mutex);
        // Recorded before routing, so requests that end in a 404 also appear in requests().
        _requests.push_back(recorded);
        for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
            if (it->method == req.method && std::regex_match(req.path, it->path)) {
                handler = it->handler;
                break;
            }
        }
    }
    if (!handler) {
        res.status = 404;
        res.set_content(R"({"detail":"Not Found"})", "application/json");
        return;
    }
    // The handler runs outside _mutex, so it may call on(), requests() or sendEvent() without
    // deadlocking.
    const Reply reply = handler(recorded);
    // A delay cut short by stop() answers 503 with no body instead of the scripted reply.
    if (reply.delay.count() > 0 && !_sleepInterruptibly(reply.delay)) {
        res.status = 503;
        return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (!reply.stream) {
        res.set_content(reply.body, reply.contentType);
        return;
    }

    // The provider and releaser lambdas share the Stream, keeping it alive past this call; initial
    // chunks are queued before registration, so they precede any sendRaw text.
    auto stream = std::make_shared<Stream>();
    stream->chunks.assign(reply.initialChunks.begin(), reply.initialChunks.end());
    {
        std::lock_guard lock(_mutex);
        _streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        reply.contentType,
        [this, stream](size_t, httplib::DataSink& sink) {
            // httplib calls this provider repeatedly; each call waits at most 100 ms for new
            // chunks or closure, then writes what it found.
            std::deque<std::string> pending;
            bool closed = false;
            {
                std::unique_lock lock(_mutex);
                // Wake now and then to notice a client that went away.
                _wake.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return stream->closed || !stream->chunks.empty(); });
                // Taking the whole queue under the lock and writing outside it keeps sendRaw from
                // waiting on a slow client.
                pending.swap(stream->chunks);
                closed = stream->closed;
            }
            for (const std::string& chunk : pending) {
                if (!sink.write(chunk.data(), chunk.size())) return false;
            }
            if (closed) {
                // The chunked body ends only after the last queued chunks were written.
                sink.done();
                return true;
            }
            // With nothing to write, false from a disconnected sink makes httplib end the response
            // and run the releaser.
            return sink.is_writable();
        },
        [this, stream](bool) {
            // Runs however the response ends, so sendRaw and openStreamCount() stop seeing this
            // stream.
            std::lock_guard lock(_mutex);
            stream->closed = true;
            _streams.erase(std::remove(_streams.begin(), _streams.end(), stream), _streams.end());
        });
}

// Binding port 0 lets the kernel choose a free loopback port, which getsockname reads back. The
// socket is closed before returning, so another process may take the port first. Returns 0 when
// socket creation or binding fails.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
