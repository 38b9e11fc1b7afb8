#include "platform/file_probe.h"

#include <windows.h>

bool isBeingWritten(const std::filesystem::path& path) {
    // Denying write sharing fails while a writer still has the file open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
}
