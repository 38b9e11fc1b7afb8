#pragma once

#include "pipeline/document_pipeline.h"

#include <optional>
#include <string>

// Checks a new monitored folder: not empty, not the archive or inside it, not the
// service's own folder, a folder (created when missing). Returns the reason on refusal.
std::optional<std::string> checkIncomingDir(const DataPaths& paths, const std::string& dir);
