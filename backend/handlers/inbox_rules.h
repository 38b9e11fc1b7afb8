#pragma once

#include "pipeline/document_pipeline.h"

#include <optional>
#include <string>

struct InboxRefusal {
    int status = 422;
    std::string detail;
};

// Checks a new monitored folder: not empty, a folder (created when missing), and clear of
// the service's data folder (not it, not holding it, not in the archive or the service's
// own folder: 400). Returns the refusal.
std::optional<InboxRefusal> checkIncomingDir(const DataPaths& paths, const std::string& dir);
