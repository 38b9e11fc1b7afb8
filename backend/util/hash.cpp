/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, either piece by piece with Sha256 or
 * in one call for a byte string or a file. Ctx keeps the EVP context out of the header; sha256Hex
 * and sha256File both feed one Sha256 and finish with hex().
 */
#include "util/hash.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>

struct Sha256::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : _ctx(std::make_unique<Ctx>()) { EVP_DigestInit_ex(_ctx->md, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::add(const char* data, size_t size) { EVP_DigestUpdate(_ctx->md, data, size); }

std::string Sha256::hex() {
    static const char* digits = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Finalising ends the digest. Each byte becomes two digits, high nibble first, so 0x3F gives
    // "3f".
    EVP_DigestFinal_ex(_ctx->md, digest, &len);
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0xF]);
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 h;
    h.add(bytes.data(), bytes.size());
    return h.hex();
}

std::optional<std::string> sha256File(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 h;
    std::array<char, 64 * 1024> buf{};
    // A short last read clears the stream, but gcount still reports its bytes, so the tail is
    // hashed.
    while (in) {
        in.read(buf.data(), buf.size());
        auto n = in.gcount();
        if (n > 0) h.add(buf.data(), static_cast<size_t>(n));
    }
    // Reaching end of file is normal; only bad() means the read failed.
    if (in.bad()) return std::nullopt;
    return h.hex();
}
