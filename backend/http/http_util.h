#pragma once

#include "util/json.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace http {

void sendJson(httplib::Response& res, const Json& body, int status = 200);
// Error bodies are {"detail": "..."}.
void sendError(httplib::Response& res, int status, const std::string& detail);
// Parses a JSON object body; on failure answers 422 and returns nullopt.
std::optional<Json> jsonObjectBody(const httplib::Request& req, httplib::Response& res);
// A member that must be a string; on failure answers 422.
std::optional<std::string> stringMember(const Json& body, const char* key, httplib::Response& res);
// A query parameter read from the raw request target, with "+" meaning a space (form
// encoding, as the app sends it). nullopt when absent.
std::optional<std::string> queryParam(const httplib::Request& req, const std::string& name);
// The n-th regex capture of the route, percent-decoded once by the server.
std::string pathParam(const httplib::Request& req, size_t n = 1);

} // namespace http
