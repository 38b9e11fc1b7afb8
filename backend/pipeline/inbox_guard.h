#pragma once

#include "pipeline/document_pipeline.h"
#include "platform/file_identity.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Keeps the monitored folder away from the service's own data folder, so that archived
// files are never taken back in. Folders are compared by what they are on disk, not by
// how their paths are spelled: links, bind mounts and letter case change nothing.

// Why `inbox` cannot be the monitored folder (it is the data folder, holds it, or lies in
// the archive or the service's internal folder); nullopt when it can.
std::optional<std::string> dataFolderConflict(const DataPaths& paths, const std::filesystem::path& inbox);

// The folders a walk of the monitored folder must never enter.
class DataFolderFence {
public:
    explicit DataFolderFence(const DataPaths& paths);
    bool blocks(const std::filesystem::path& folder) const;

private:
    std::vector<FileIdentity> _fenced;
};
