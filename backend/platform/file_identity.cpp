/*
 * Identifies what a path names by the device and inode numbers that stat reports after following
 * links.
 */
#ifndef _WIN32
#include "platform/file_identity.h"

#include <sys/stat.h>

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
#endif
