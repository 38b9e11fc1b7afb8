/*
 * Windows versions of the durable file operations, whose error messages carry the GetLastError
 * code. Folder flushes are empty here. File data is flushed with FlushFileBuffers, and publishing
 * relies on MoveFileExW with write-through.
 */
#include "platform/durable_fs.h"

#include <windows.h>

#include <algorithm>

#include <fstream>

namespace fs = std::filesystem;

namespace durable {

namespace {

std::string lastErrorText(const std::string& what) { return what + " (error " + std::to_string(GetLastError()) + ")"; }

bool flushFile(const fs::path& path) {
    // Reopens the file for writing because FlushFileBuffers needs a handle with write access; no
    // sharing is allowed while it flushes.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

} // namespace

bool createDirectories(const fs::path& dir, std::string& error) {
    // NTFS journals folder creation itself; there is no folder flush to make.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) error = "cannot create folder " + dir.string() + ": " + ec.message();
    return !ec;
}

bool copyAndFlush(const fs::path& src, const fs::path& dst, std::string& error) {
    // TRUE makes the copy fail when dst exists, just as the POSIX copy opens dst with O_EXCL.
    if (!CopyFileW(src.c_str(), dst.c_str(), TRUE)) {
        error = lastErrorText("cannot copy to " + dst.string());
        return false;
    }
    if (!flushFile(dst)) {
        error = lastErrorText("flush failed");
        DeleteFileW(dst.c_str());
        return false;
    }
    return true;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
    if (_handle) CloseHandle(static_cast<HANDLE>(_handle));
    _handle = nullptr;
    if (!_finished && !_path.empty()) DeleteFileW(_path.c_str());
    _path.clear();
}

bool NewFile::create(const fs::path& path, std::string& error) {
    discard();
    _finished = false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastErrorText("cannot create " + path.string());
        return false;
    }
    _handle = h;
    _path = path;
    return true;
}

bool NewFile::append(const char* data, size_t size, std::string& error) {
    while (_handle && size > 0) {
        // WriteFile takes a DWORD count, so writes go out in pieces of at most 1 GiB; a 3 GiB
        // buffer needs three calls. A call that writes nothing ends the loop instead of spinning.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(_handle), data, chunk, &written, nullptr) || written == 0) break;
        data += written;
        size -= written;
    }
    // A leftover size means a write failed; discard then deletes the partial file.
    if (!_handle || size > 0) {
        error = lastErrorText("write failed");
        discard();
        return false;
    }
    return true;
}

bool NewFile::finish(std::string& error) {
    if (!_handle || !FlushFileBuffers(static_cast<HANDLE>(_handle))) {
        error = lastErrorText("write failed");
        discard();
        return false;
    }
    CloseHandle(static_cast<HANDLE>(_handle));
    _handle = nullptr;
    _finished = true;
    return true;
}

// MOVEFILE_WRITE_THROUGH makes the move return only after it has been flushed to disk. This takes
// the place of the folder flush done on POSIX.
bool publishNoReplace(const fs::path& from, const fs::path& to, std::string& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = lastErrorText("cannot publish " + to.string());
        return false;
    }
    return true;
}

// Folders have no separate flush here, so every flushDirectory call does nothing.
void flushDirectory(const fs::path&) {}

bool removeFile(const fs::path& path, std::string& error) {
    // A file that is already gone counts as removed, as ENOENT does on POSIX.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = lastErrorText("cannot delete " + path.string());
        return false;
    }
    return true;
}

} // namespace durable
