/*
 * Screens each request's head before its body is read. The Host must be this loopback service and
 * no browser Origin may appear. The token must match unless the endpoint is open. A body must be
 * JSON except on the upload route, and its announced length must fit bodyLimit for the method and
 * path. The checks run in that order, and the first one that fails fills the reply and stops.
 */
#include "http/request_guard.h"

#include "http/auth.h"
#include "http/http_util.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>

namespace http {

namespace {

using strings::lower;

// Any Transfer-Encoding header counts as a body, but a Content-Length of only zeros, such as "0"
// or "000", does not.
bool hasBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    const std::string len = req.get_header_value("Content-Length");
    return !len.empty() && len.find_first_not_of('0') != std::string::npos;
}

// The media type without parameters, in lower case: "application/json; charset=utf-8" -> "application/json".
std::string mediaType(const httplib::Request& req) {
    std::string t = req.get_header_value("Content-Type");
    // Everything after the first ';' is dropped, then spaces and tabs are trimmed from both ends.
    t = t.substr(0, t.find(';'));
    t.erase(t.find_last_not_of(" \t") + 1);
    t.erase(0, t.find_first_not_of(" \t"));
    return lower(t);
}

// Endpoints whose body is a multipart upload rather than JSON.
bool takesUpload(const httplib::Request& req) { return req.path == "/api/extract"; }

// Sizes are given in whole units, rounded down: 262144 bytes gives "256 KB" and 536870912 gives
// "512 MB".
std::string sizeText(size_t bytes) {
    if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MB";
    return std::to_string(bytes / 1024) + " KB";
}

} // namespace

size_t bodyLimit(const std::string& method, const std::string& path) {
    constexpr size_t KB = 1024;
    // Methods other than POST, PUT and PATCH get the small default, whatever the path.
    if (method != "POST" && method != "PUT" && method != "PATCH") return 64 * KB;
    if (path == "/api/extract") return kMaxBodyBytes;
    // Questions and the last answers of the conversation.
    if (path == "/api/chat") return 1024 * KB;
    // A schema, a document's metadata, a feedback text of at most 20,000 characters with
    // what the app adds to it.
    if (path == "/api/schema" || path == "/api/triage/approve" || path == "/api/route" || path == "/api/feedback")
        return 256 * KB;
    return 64 * KB;
}

bool isLoopbackHost(const std::string& hostHeader, int port) {
    std::string host = lower(hostHeader);
    size_t colon = host.rfind(':');
    // The port must follow the last colon, and a colon inside brackets does not count: "[::1]"
    // alone finds its colon before "]" and is refused, while "[::1]:8000" finds the colon after
    // it.
    if (colon == std::string::npos || (host.front() == '[' && host.find(']') > colon)) return false;
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    host.resize(colon);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool RequestGuard::refuse(const httplib::Request& req, httplib::Response& res) const {
    if (req.has_header("Host") && !isLoopbackHost(req.get_header_value("Host"), port)) {
        sendError(res, 403,
                  "Requests must be addressed to this computer's local service (Host 127.0.0.1:" +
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
    if (hasBody(req)) {
        const size_t limit = bodyLimit(req.method, req.path);
        // JSON routes must announce their length; only the upload may arrive without it.
        if (!takesUpload(req) && !req.has_header("Content-Length")) {
            sendError(res, 411, "Send the body with its length (Content-Length).");
            return true;
        }
        // An upload of unannounced length is held to the limit as it streams in.
        unsigned long long length = 0;
        if (req.has_header("Content-Length")) {
            try {
                length = std::stoull(req.get_header_value("Content-Length"));
            } catch (const std::exception&) {
                // An unreadable or overflowing Content-Length becomes the largest value, so the
                // size check below refuses it as too large.
                length = ~0ull;
            }
        }
        if (length > limit) {
            sendError(res, 413,
                      "The request body is too large for " + req.path + " (at most " + sizeText(limit) + ").");
            return true;
        }
    }
    return false;
}

} // namespace http
