#pragma once

#include <string>

namespace http {

inline constexpr const char* kTokenHeader = "X-Vellumar-Token";

// Compares without leaking where the texts differ or how long the expected one is.
bool constantTimeEquals(const std::string& expected, const std::string& given);
// Whether this request may pass: GET /api/health is always open.
bool isOpenEndpoint(const std::string& method, const std::string& path);

} // namespace http
