#pragma once

#include <filesystem>
#include <string>

// File operations the filing journal relies on. Each returns false and fills `error`
// instead of throwing.
namespace durable {

// Creates a folder and its missing parents, flushing each new folder into its parent, so
// that a file published inside is not lost with its folders in a power cut.
bool createDirectories(const std::filesystem::path& dir, std::string& error);
// Copies src to dst (dst must not exist) and flushes dst's data to disk.
bool copyAndFlush(const std::filesystem::path& src, const std::filesystem::path& dst, std::string& error);
// A new file written piece by piece: created only where no file is (create), flushed to
// disk by finish. Until finish succeeds the file is deleted when this is destroyed, so an
// abandoned or failed write leaves nothing behind.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool create(const std::filesystem::path& path, std::string& error);
    bool append(const char* data, size_t size, std::string& error);
    bool finish(std::string& error);

private:
    void discard();

    std::filesystem::path _path;
#ifdef _WIN32
    void* _handle = nullptr;
#else
    int _fd = -1;
#endif
    bool _finished = false;
};
// Gives `from` the name `to` without ever replacing an existing `to`; false (EEXIST) when taken.
bool publishNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
// Flushes a folder's entries (a rename or unlink inside it) to disk. Best effort.
void flushDirectory(const std::filesystem::path& dir);
// Deletes a file and flushes its folder. True when the file is gone afterwards.
bool removeFile(const std::filesystem::path& path, std::string& error);

} // namespace durable
