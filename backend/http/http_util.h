#pragma once

#include "core/result.h"
#include "util/json.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace http {

void sendJson(httplib::Response& res, const Json& body, int status = 200);
// Error bodies are {"detail": "..."}.
void sendError(httplib::Response& res, int status, const std::string& detail);
// A service's failure: the status of its kind (error_status.h) and its detail.
void sendFailure(httplib::Response& res, const Failure& failure);
// A service's result: on success the body `toJson` makes of its value, else its failure.
template <class T, class ToJson>
void sendResult(httplib::Response& res, const Result<T>& result, ToJson&& toJson) {
    if (!result) return sendFailure(res, result.failure());
    sendJson(res, toJson(*result));
}
// A service's result whose value is the body itself.
void sendResult(httplib::Response& res, const Result<Json>& result);
// Deeper nesting than this is refused: copying or printing such a value would exhaust the
// stack of the thread that handles it.
inline constexpr size_t kMaxJsonDepth = 64;
// The largest request body the service takes (an upload included).
inline constexpr size_t kMaxBodyBytes = 512ull * 1024 * 1024;
// How deeply arrays and objects nest in a JSON text (brackets inside strings do not count);
// counting stops just past `limit`.
size_t jsonDepth(std::string_view text, size_t limit = kMaxJsonDepth);
// Parses a JSON body of any shape: TooLarge when nested too deeply, Invalid when not JSON.
Result<Json> jsonBody(const std::string& text);
// Parses a JSON object body: as jsonBody, and Invalid when it is not an object.
Result<Json> jsonObjectBody(const httplib::Request& req);
// Answers with what `serve` (a service call) makes of the JSON object body, or why the
// body is refused.
template <class Serve>
void serveJsonObject(const httplib::Request& req, httplib::Response& res, Serve&& serve) {
    auto body = jsonObjectBody(req);
    if (!body) return sendFailure(res, body.failure());
    sendResult(res, serve(*body));
}
// A body that may be empty (a POST without content: null) or JSON.
Result<Json> optionalJsonBody(const httplib::Request& req);
// A query parameter read from the raw request target, with "+" meaning a space (form
// encoding, as the app sends it). nullopt when absent.
std::optional<std::string> queryParam(const httplib::Request& req, const std::string& name);
// The n-th regex capture of the route, percent-decoded once by the server.
std::string pathParam(const httplib::Request& req, size_t n = 1);
// An id as written in a URL: digits only, at most 18 of them; nullopt for anything else.
std::optional<int64_t> wholeNumber(const std::string& text);

// One field of a multipart body, read as it arrives.
struct MultipartField {
    bool found = false;    // the body had a part with this name
    std::string fileName;  // that part's file name
    bool complete = false; // the whole body was read (false: cut off, malformed, or refused)
};
// Reads a multipart body, handing the content of the first part named `name` to `receive`
// piece by piece; every other part is read past and dropped.
MultipartField readMultipartField(const httplib::ContentReader& read, const std::string& name,
                                  const httplib::ContentReceiver& receive);

// An Accept-Encoding value without its "br" codings: replies are compressed with gzip only.
std::string withoutBrotli(std::string_view acceptEncoding);

} // namespace http
