/*
 * Identifies what a path names on Windows by its volume serial number and file index, read through
 * a handle opened without access rights.
 */
#include "platform/file_identity.h"

#include <windows.h>

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    // The two 32-bit halves of the index are joined into one 64-bit number.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}
