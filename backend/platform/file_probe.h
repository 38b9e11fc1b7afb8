#pragma once

#include <filesystem>

// True when another program still has the file open for writing (a download or a
// scanner still filling it). Files in that state are left for a later pass.
bool isBeingWritten(const std::filesystem::path& path);
