#pragma once

#include <httplib.h>

#include <string>

namespace http {

// Who may talk to the service: only local programs, never a web page. Checked on the
// request head, before any body is read.
struct RequestGuard {
    std::string token; // empty: no token is asked for
    int port = 0;      // the port this service answers on

    // Fills `res` and returns true when the request is refused: a Host that is not this
    // loopback service (a DNS-rebound page), any browser Origin (our clients send none),
    // a body that is not JSON where JSON is read (415), or a missing or wrong token (401).
    // A body larger than its route needs (413) or of unannounced length where JSON is read
    // (411) is refused too, before a byte of it is read.
    bool refuse(const httplib::Request& req, httplib::Response& res) const;
};

// The largest body a route takes: what its content needs (a JSON body is parsed whole in
// memory), the upload limit for the streamed PDF upload.
size_t bodyLimit(const std::string& method, const std::string& path);

// "127.0.0.1:8000", "localhost:8000", "[::1]:8000" (any letter case) for port 8000.
bool isLoopbackHost(const std::string& host, int port);

} // namespace http
