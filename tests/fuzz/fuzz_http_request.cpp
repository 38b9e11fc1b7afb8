// Raw bytes as one HTTP request, through the library's request parser (request line,
// headers, chunked and multipart bodies) and our own admission checks and JSON bodies, with
// handlers shaped like the service's upload, JSON and file-name routes.
#include "http/http_util.h"
#include "http/request_guard.h"
#include "pipeline/path_safety.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Feeds each fuzz input to the HTTP server as one request with no socket behind it. MemoryStream
// hands the input bytes to the server's request processing and swallows whatever the server writes
// back. server() builds the server once and reuses it for every input. Its pre-routing guard sees
// each request before any route does. The three routes echo what they parsed back as JSON.
class MemoryStream final : public httplib::Stream {
public:
    MemoryStream(const char* data, size_t size) : _data(data), _size(size) {}
    bool is_readable() const override { return _pos < _size; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, _size - _pos);
        // Once every byte has been served, returning -1 reports the end of input as a failed read,
        // so the parser stops instead of waiting for more; with size 10, the second read finds
        // _pos at 10 and n at 0.
        if (n == 0) return -1;
        std::memcpy(ptr, _data + _pos, n);
        _pos += n;
        return static_cast<ssize_t>(n);
    }
    // Reports every byte as written, so responses appear sent and are simply discarded.
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 50000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8000;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    const char* _data;
    size_t _size;
    size_t _pos = 0;
};

class FuzzServer final : public httplib::Server {
public:
    using httplib::Server::process_request;
};

FuzzServer& server() {
    // The lambda runs only once, and the server is never deleted, so it lives across all inputs.
    static FuzzServer* s = [] {
        auto* srv = new FuzzServer;
        // Caps bodies at 1 << 20, which is 1048576 bytes.
        srv->set_payload_max_length(1 << 20);
        // Static, so the handler below can use it without a capture and it lasts as long as the
        // server.
        static http::RequestGuard guard{"", 8000};
        srv->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            // Handled ends routing; the guard has already filled res when it refuses.
            return guard.refuse(req, res) ? httplib::Server::HandlerResponse::Handled
                                          : httplib::Server::HandlerResponse::Unhandled;
        });
        srv->Post("/api/extract",
                  [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                      if (!req.is_multipart_form_data()) {
                          // A non-multipart body is drained first, and 422 is sent only if that
                          // read succeeds.
                          if (read([](const char*, size_t) { return true; })) http::sendError(res, 422, "no file");
                          return;
                      }
                      size_t bytes = 0;
                      auto file = http::readMultipartField(read, "file", [&](const char*, size_t size) {
                          bytes += size;
                          return true;
                      });
                      // An incomplete read sends nothing, so the response keeps its default.
                      if (!file.complete) return;
                      if (!file.found) return http::sendError(res, 422, "no file");
                      Json j = Json::object();
                      j["filename"] = paths::safeFileName(file.fileName);
                      j["bytes"] = bytes;
                      http::sendJson(res, j);
                  });
        srv->Post("/api/route", [](const httplib::Request& req, httplib::Response& res) {
            auto body = http::jsonObjectBody(req);
            if (!body) return http::sendFailure(res, body.failure());
            http::sendJson(res, *body);
        });
        srv->Get(R"(/api/triage/pdf/(.+))", [](const httplib::Request& req, httplib::Response& res) {
            Json j = Json::object();
            j["name"] = paths::safeFileName(http::pathParam(req));
            j["q"] = http::queryParam(req, "q").value_or("");
            http::sendJson(res, j);
        });
        return srv;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryStream strm(reinterpret_cast<const char*>(data), size);
    bool closed = false;
    // The closed flag is set by the call but never read.
    server().process_request(strm, true, closed, nullptr);
    return 0;
}
