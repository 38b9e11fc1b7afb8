#pragma once

#include "util/json.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace http {

void sendJson(httplib::Response& res, const Json& body, int status = 200);
// Error bodies are {"detail": "..."}.
void sendError(httplib::Response& res, int status, const std::string& detail);
// Deeper nesting than this is refused: copying or printing such a value would exhaust the
// stack of the thread that handles it.
inline constexpr size_t kMaxJsonDepth = 64;
// The largest request body the service takes (an upload included).
inline constexpr size_t kMaxBodyBytes = 512ull * 1024 * 1024;
// How deeply arrays and objects nest in a JSON text (brackets inside strings do not count);
// counting stops just past `limit`.
size_t jsonDepth(std::string_view text, size_t limit = kMaxJsonDepth);
// Parses a JSON body of any shape; on failure answers (400 when nested too deeply, 422 when
// not JSON) and returns nullopt.
std::optional<Json> jsonBody(const std::string& text, httplib::Response& res);
// Parses a JSON object body; on failure answers 400 or 422 and returns nullopt.
std::optional<Json> jsonObjectBody(const httplib::Request& req, httplib::Response& res);
// A member that must be a string; on failure answers 422.
std::optional<std::string> stringMember(const Json& body, const char* key, httplib::Response& res);
// A query parameter read from the raw request target, with "+" meaning a space (form
// encoding, as the app sends it). nullopt when absent.
std::optional<std::string> queryParam(const httplib::Request& req, const std::string& name);
// The n-th regex capture of the route, percent-decoded once by the server.
std::string pathParam(const httplib::Request& req, size_t n = 1);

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
