#pragma once

#include "core/result.h"
#include "util/json.h"

#include <httplib.h>

#include <string>

// {"filename": text, "metadata": object}: the body of POST /api/route and
// POST /api/triage/approve.
struct FileMetadataBody {
    std::string filename;
    Json metadata;
};
Result<FileMetadataBody> fileMetadataBody(const httplib::Request& req);
