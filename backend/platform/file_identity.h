#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// What a path names on disk, independent of how it is spelled: the same folder reached
// through a link, a bind mount or (on Windows) another letter case has the same identity.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Follows links; nullopt when the path does not exist or cannot be read.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
