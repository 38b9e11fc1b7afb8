#pragma once

// FakeBackend: a scriptable stand-in for the local backend, for app tests.
//
// It is a cpp-httplib server on a free 127.0.0.1 port, serving from a background thread.
// Every request is recorded (method, path with query, headers, body) before it is
// answered. Answers are scripted per method and path (an ECMAScript regex that must match
// the whole path, query excluded); the latest matching rule wins, and unscripted requests
// get 404 {"detail":"Not Found"}.
//
//   FakeBackend fake;                                   // listening already
//   AppConstants::setBaseUrlForTesting(fake.baseUrl()); // point the app at it
//   fake.on("GET", "/api/schema", {200, R"({"industry":"legal"})"});
//   fake.on("POST", "/api/documents/[^/]+/reprocess", {500, R"({"detail":"busy"})"});
//   fake.on("GET", "/api/slow", FakeBackend::Reply{200, "{}"}.withDelay(2000ms));
//   fake.on("GET", "/api/schema", [](const FakeBackend::Request& r) {        // computed
//       return FakeBackend::Reply{r.header("X-Vellumar-Token") == "t" ? 200 : 401, "{}"};
//   });
//   ... run the code under test ...
//   fake.requests();                 // everything received, in order
//   fake.requestsTo("POST", "/api/route").front().body;
//   fake.requestsTo("POST", "/api/extract").front().files.front().filename;   // uploads
//
// Event stream: fake.on("GET", "/api/events", FakeBackend::Reply::eventStream()) keeps the
// response open (200, text/event-stream, chunked). Text passed to sendEvent() /
// sendRaw() goes to every open stream; FakeBackend::Reply::eventStream({...chunks}) sends
// initial chunks first. closeStreams() ends them; openStreamCount() tells how many are open.
//
// stop() (also run by the destructor) ends open streams and pending delays, then the
// server; start() listens again on the same port.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class FakeBackend final {
public:
    struct Request {
        std::string method;
        std::string target; // path and query, as sent
        std::string path;   // without the query
        std::multimap<std::string, std::string> headers;
        std::string body; // empty for multipart/form-data: see `files`

        // The parts of a multipart/form-data body, by field name.
        struct File {
            std::string name;
            std::string filename;
            std::string contentType;
            std::string content;
        };
        std::vector<File> files;

        // First value of a header (case-insensitive name), or "" when absent.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };

    struct Reply {
        Reply(int status_ = 200, std::string body_ = {}, std::string contentType_ = "application/json")
            : status(status_), body(std::move(body_)), contentType(std::move(contentType_)) {}

        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0};
        bool stream = false;
        std::vector<std::string> initialChunks;

        Reply withDelay(std::chrono::milliseconds d) const {
            Reply r = *this;
            r.delay = d;
            return r;
        }
        Reply withHeader(std::string name, std::string value) const {
            Reply r = *this;
            r.headers.emplace_back(std::move(name), std::move(value));
            return r;
        }
        static Reply eventStream(std::vector<std::string> initialChunks = {}) {
            Reply r;
            r.contentType = "text/event-stream";
            r.stream = true;
            r.initialChunks = std::move(initialChunks);
            return r;
        }
    };
    using Handler = std::function<Reply(const Request&)>;

    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    void on(const std::string& method, const std::string& pathRegex, Reply reply);
    void on(const std::string& method, const std::string& pathRegex, Handler handler);
    void clearRoutes();

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& method, const std::string& path) const;
    void clearRequests();

    // Event stream: "event: <name>\ndata: <data>\n\n" to every open stream.
    void sendEvent(const std::string& name, const std::string& data);
    void sendRaw(const std::string& chunk);
    void closeStreams();
    int openStreamCount() const;

    void start();
    void stop();
    bool isRunning() const;

    int port() const { return _port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

private:
    struct Route {
        std::string method;
        std::regex path;
        Handler handler;
    };
    struct Stream;

    void _serve(const httplib::Request& req, httplib::Response& res);
    bool _sleepInterruptibly(std::chrono::milliseconds d);

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::vector<Route> _routes;
    std::vector<Request> _requests;
    std::vector<std::shared_ptr<Stream>> _streams;
};

// A port on 127.0.0.1 that was free a moment ago (bound, read, released).
int freeLoopbackPort();
