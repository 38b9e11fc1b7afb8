#include "http/http_util.h"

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

size_t jsonDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<Json> jsonBody(const std::string& text, httplib::Response& res) {
    if (jsonDepth(text) > kMaxJsonDepth) {
        sendError(res, 400, "The request body nests arrays or objects deeper than " + std::to_string(kMaxJsonDepth) +
                                " levels.");
        return std::nullopt;
    }
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) {
        sendError(res, 422, "The request body is not valid JSON.");
        return std::nullopt;
    }
    return body;
}

std::optional<Json> jsonObjectBody(const httplib::Request& req, httplib::Response& res) {
    auto parsed = jsonBody(req.body, res);
    if (!parsed) return std::nullopt;
    Json body = std::move(*parsed);
    if (!body.is_object()) {
        sendError(res, 422, "The request body must be a JSON object.");
        return std::nullopt;
    }
    return body;
}

std::optional<std::string> stringMember(const Json& body, const char* key, httplib::Response& res) {
    if (!body.contains(key) || !body[key].is_string()) {
        sendError(res, 422, std::string("'") + key + "' is required and must be a text.");
        return std::nullopt;
    }
    return body[key].get<std::string>();
}

std::optional<std::string> queryParam(const httplib::Request& req, const std::string& name) {
    size_t q = req.target.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string query = req.target.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        std::string key = httplib::detail::decode_url(pair.substr(0, eq), true);
        if (key == name) return eq == std::string::npos ? std::string() : httplib::detail::decode_url(pair.substr(eq + 1), true);
        start = end + 1;
    }
    return std::nullopt;
}

std::string pathParam(const httplib::Request& req, size_t n) {
    return req.matches.size() > n ? std::string(req.matches[n]) : std::string();
}

MultipartField readMultipartField(const httplib::ContentReader& read, const std::string& name,
                                  const httplib::ContentReceiver& receive) {
    MultipartField field;
    bool inField = false;
    field.complete = read(
        [&](const httplib::MultipartFormData& part) {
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
