#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// SHA-256 of bytes that arrive piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, size_t size);
    // Lowercase hex digest of everything added; the hash cannot be added to afterwards.
    std::string hex();

private:
    struct Ctx;
    std::unique_ptr<Ctx> _ctx;
};

// Lowercase hex SHA-256 of a byte string.
std::string sha256Hex(std::string_view bytes);
// Lowercase hex SHA-256 of a file's content; nullopt when it cannot be read.
std::optional<std::string> sha256File(const std::filesystem::path& path);
