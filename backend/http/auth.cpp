#include "http/auth.h"

#include "util/hash.h"

#include <openssl/crypto.h>

namespace http {

bool constantTimeEquals(const std::string& expected, const std::string& given) {
    // Hashing first gives equal-length inputs, so the compare time never depends on lengths.
    std::string a = sha256Hex(expected), b = sha256Hex(given);
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0 && !expected.empty();
}

bool isOpenEndpoint(const std::string& method, const std::string& path) {
    return (method == "GET" || method == "HEAD") && path == "/api/health";
}

} // namespace http
