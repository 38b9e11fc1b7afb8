#pragma once

#include <string_view>

// What a file that could not be read carries in place of its values. Never a value to
// show, a folder to file under or a document category.
namespace problem_markers {

inline constexpr std::string_view kCorruptedFile = "Corrupted_File";
inline constexpr std::string_view kExtractionFailed = "Extraction_Failed";

inline bool isMarker(std::string_view value) { return value == kCorruptedFile || value == kExtractionFailed; }

} // namespace problem_markers
