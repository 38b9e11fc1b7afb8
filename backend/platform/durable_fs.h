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
// Writes bytes to dst (must not exist) and flushes them.
bool writeAndFlush(const std::filesystem::path& dst, const std::string& bytes, std::string& error);
// Gives `from` the name `to` without ever replacing an existing `to`; false (EEXIST) when taken.
bool publishNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
// Flushes a folder's entries (a rename or unlink inside it) to disk. Best effort.
void flushDirectory(const std::filesystem::path& dir);
// Deletes a file and flushes its folder. True when the file is gone afterwards.
bool removeFile(const std::filesystem::path& path, std::string& error);

} // namespace durable
