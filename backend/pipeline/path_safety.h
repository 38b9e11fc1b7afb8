#pragma once

#include "util/json.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Every name that reaches the disk from a document, a request or a template value goes
// through here, so that it stays one plain segment inside its folder on every platform.
namespace paths {

inline constexpr const char* kArchiveFolder = "Organized_Archives";
inline constexpr const char* kManualReview = "Manual_Review";

// One folder or file-name segment: no separators, no "." or "..", no reserved Windows
// device names, no trailing dots or spaces, valid UTF-8, at most maxBytes long.
std::string sanitizeSegment(std::string_view value, size_t maxBytes = 100);

// A file name for the archive from a name that may carry folders; always ends in ".pdf".
std::string safeFileName(std::string_view name);

// The archive folder (relative to the archive root, "/"-separated, "" for the root) that a
// folder template gives for this metadata. Missing or empty values become "Unknown".
std::string renderFolder(const std::string& folderStructure, const Json& metadata);

// Text of one metadata value as it appears in a path.
std::string valueText(const Json& value);

// The folder name a metadata value gives. Values stay as written in the metadata; only
// the folder is normalised: runs of spaces and underscores become one "_", so
// "64 Beacon Hill Blvd", "64_Beacon_Hill_Blvd" and "64  Beacon  Hill Blvd" give one name.
std::string folderName(std::string_view value);

// Two folder names with the same key are the same folder: folderName, ASCII lower-cased,
// without trailing dots or spaces.
std::string folderKey(std::string_view name);

// `relative` ("/"-separated, below `root`) with each segment replaced by the folder that
// already exists on disk under the same folderKey, so every spelling of a value (letter
// case, spaces or underscores, archives filed before this rule) lands in one folder.
// Segments with no match on disk are kept as given.
std::string reuseExistingFolders(const std::filesystem::path& root, const std::string& relative);

// The parts of a "/"-separated relative path, empty ones left out ("a//b/" gives a, b).
std::vector<std::string> segments(std::string_view relative);

// True when `path` lies inside `root` (or is root itself when allowRoot), after resolving
// "..", symlinks of existing parts and redundant separators.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root, bool allowRoot = false);

// A file name from a URL or body must name one file, nothing else: not empty, no "." or
// "..", no separator, no NUL.
bool plainFileName(const std::string& name);

// `name` in `folder`, or "stem (n).ext" with the first n that is free on disk and not
// claimed by `taken`. Never returns an existing file.
std::string uniqueName(const std::filesystem::path& folder, const std::string& name,
                       const std::function<bool(const std::filesystem::path&)>& taken = {});

// UTF-8 text <-> path, the same on every platform.
std::filesystem::path fromUtf8(const std::string& text);
std::string toUtf8(const std::filesystem::path& path);

// Joins "/"-separated relative parts onto a base path.
std::filesystem::path join(const std::filesystem::path& base, const std::string& relative);

} // namespace paths
