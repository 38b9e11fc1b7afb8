/*
 * Helpers shared by the route handlers. Replies go out as JSON with the status taken from a
 * service's Result, and failures go out as a {"detail": ...} body. Request bodies are
 * depth-checked by jsonDepth before parsing, then required to be an object or allowed to be empty.
 * Query values are split from the raw target, ids are checked by wholeNumber, and one named
 * multipart part is streamed to a receiver.
 */
#include "http/http_util.h"

#include "http/error_status.h"
#include "util/gzip.h"

#include <algorithm>
#include <cctype>

namespace http {

void sendJson(httplib::Response& res, const Json& body, int status) {
    res.status = status;
    res.set_content(dumpJson(body), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& detail) {
    Json j = Json::object();
    j["detail"] = detail;
    sendJson(res, j, status);
}

void sendFailure(httplib::Response& res, const Failure& failure) {
    sendError(res, statusOf(failure.kind), failure.detail);
}

void sendResult(httplib::Response& res, const Result<Json>& result) {
    // The identity converter returns the stored Json by reference, and the templated overload
    // sends it as the body.
    sendResult(res, result, [](const Json& body) -> const Json& { return body; });
}

size_t jsonDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    // Brackets inside strings are skipped, and an escaped quote does not end a string; for example
    // [{"a":"]["}] reaches a depth of 2, and a stray closing bracket at depth 0 is ignored.
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Stopping early returns limit + 1, which is enough for the caller's "greater than"
            // check.
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Result<Json> jsonBody(const std::string& text) {
    if (jsonDepth(text) > kMaxJsonDepth)
        return {ErrorKind::TooLarge,
                "The request body nests arrays or objects deeper than " + std::to_string(kMaxJsonDepth) + " levels."};
    // With exceptions turned off, the parser returns a discarded value instead of throwing, and
    // the next line tests for it.
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) return {ErrorKind::Invalid, "The request body is not valid JSON."};
    return body;
}

Result<Json> jsonObjectBody(const httplib::Request& req) {
    auto body = jsonBody(req.body);
    if (body && !body->is_object()) return {ErrorKind::Invalid, "The request body must be a JSON object."};
    return body;
}

Result<Json> optionalJsonBody(const httplib::Request& req) {
    // A blank or absent body is a success that carries a null Json.
    if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return Json();
    return jsonBody(req.body);
}

std::optional<std::string> queryParam(const httplib::Request& req, const std::string& name) {
    size_t q = req.target.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string query = req.target.substr(q + 1);
    size_t start = 0;
    // The first pair whose decoded key matches wins; "+" decodes to a space, and a key without "="
    // gives an empty value.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        std::string key = httplib::detail::decode_url(pair.substr(0, eq), true);
        if (key == name)
            return eq == std::string::npos ? std::string() : httplib::detail::decode_url(pair.substr(eq + 1), true);
        start = end + 1;
    }
    return std::nullopt;
}

std::string pathParam(const httplib::Request& req, size_t n) {
    return req.matches.size() > n ? std::string(req.matches[n]) : std::string();
}

std::optional<int64_t> wholeNumber(const std::string& text) {
    // At most 18 digits stays below the int64 maximum, which has 19 digits, so stoll cannot
    // overflow; signs are refused and leading zeros are accepted.
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(text);
}

MultipartField readMultipartField(const httplib::ContentReader& read, const std::string& name,
                                  const httplib::ContentReceiver& receive) {
    MultipartField field;
    bool inField = false;
    field.complete = read(
        [&](const httplib::MultipartFormData& part) {
            // This is reset at each part header, so only the first part named `name` forwards its
            // content, because found is set after it.
            inField = !field.found && part.name == name;
            if (inField) {
                field.found = true;
                field.fileName = part.filename;
            }
            return true;
        },
        [&](const char* data, size_t size) { return !inField || receive(data, size); });
    return field;
}

std::string withoutBrotli(std::string_view acceptEncoding) {
    std::string out;
    for (const auto& [text, coding] : acceptedCodings(acceptEncoding)) {
        if (coding == "br") continue;
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

} // namespace http
