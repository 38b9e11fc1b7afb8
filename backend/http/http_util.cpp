#include "http/http_util.h"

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

std::optional<Json> jsonObjectBody(const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        sendError(res, 422, "The request body is not valid JSON.");
        return std::nullopt;
    }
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

std::string pathParam(const httplib::Request& req, size_t n) {
    return req.matches.size() > n ? std::string(req.matches[n]) : std::string();
}

} // namespace http
