#pragma once

#include "util/json.h"

#include <httplib.h>

#include <optional>
#include <string>

// {"filename": text, "metadata": object}: the body of POST /api/route and
// POST /api/triage/approve. On failure the answer (422 with a detail) is already set.
struct FileMetadataBody {
    std::string filename;
    Json metadata;
};
std::optional<FileMetadataBody> fileMetadataBody(const httplib::Request& req, httplib::Response& res);

// A file name from a URL or body must name one file, nothing else.
bool plainFileName(const std::string& name);
