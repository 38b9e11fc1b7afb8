#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Lowercase hex SHA-256 of a byte string.
std::string sha256Hex(std::string_view bytes);
// Lowercase hex SHA-256 of a file's content; nullopt when it cannot be read.
std::optional<std::string> sha256File(const std::filesystem::path& path);
