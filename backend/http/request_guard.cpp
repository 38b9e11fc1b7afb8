#include "http/request_guard.h"

#include "http/auth.h"
#include "http/http_util.h"

#include <algorithm>
#include <cctype>

namespace http {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool hasBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    const std::string len = req.get_header_value("Content-Length");
    return !len.empty() && len.find_first_not_of('0') != std::string::npos;
}

// The media type without parameters, in lower case: "application/json; charset=utf-8" -> "application/json".
std::string mediaType(const httplib::Request& req) {
    std::string t = req.get_header_value("Content-Type");
    t = t.substr(0, t.find(';'));
    t.erase(t.find_last_not_of(" \t") + 1);
    t.erase(0, t.find_first_not_of(" \t"));
    return lower(t);
}

// Endpoints whose body is a multipart upload rather than JSON.
bool takesUpload(const httplib::Request& req) { return req.path == "/api/extract"; }

} // namespace

bool isLoopbackHost(const std::string& hostHeader, int port) {
    std::string host = lower(hostHeader);
    size_t colon = host.rfind(':');
    if (colon == std::string::npos || (host.front() == '[' && host.find(']') > colon)) return false;
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    host.resize(colon);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool RequestGuard::refuse(const httplib::Request& req, httplib::Response& res) const {
    if (req.has_header("Host") && !isLoopbackHost(req.get_header_value("Host"), port)) {
        sendError(res, 403, "Requests must be addressed to this computer's local service (Host 127.0.0.1:" +
                                std::to_string(port) + ").");
        return true;
    }
    if (req.has_header("Origin")) {
        sendError(res, 403, "Requests from web pages are not accepted.");
        return true;
    }
    if (!token.empty() && !isOpenEndpoint(req.method, req.path) &&
        !constantTimeEquals(token, req.get_header_value(kTokenHeader))) {
        sendError(res, 401, "Invalid or missing access token (X-Vellumar-Token).");
        return true;
    }
    if (hasBody(req) && !takesUpload(req) && mediaType(req) != "application/json") {
        sendError(res, 415, "The request body must be JSON (Content-Type: application/json).");
        return true;
    }
    return false;
}

} // namespace http
