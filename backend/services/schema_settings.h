#pragma once

#include "config/schema_store.h"
#include "core/activity_log.h"
#include "core/result.h"
#include "pipeline/document_pipeline.h"
#include "pipeline/watcher.h"

#include <filesystem>
#include <string>

// Checks a new monitored folder: not empty, a folder (created when missing), and clear of
// the service's data folder (not it, not holding it, not in the archive or the service's
// own folder). The value is the folder as an absolute path.
Result<std::filesystem::path> checkIncomingDir(const DataPaths& paths, const std::string& dir);

// The schema and the monitored folder as the user sets them: checked, saved, and the
// watcher told when its folder changed.
class SchemaSettings {
public:
    SchemaSettings(SchemaStore& schemas, Watcher& watcher, ActivityLog& log, const DataPaths& paths)
        : _schemas(schemas), _watcher(watcher), _log(log), _paths(paths) {}

    // POST /api/schema: the saved schema and "status": "ok".
    Result<Json> save(const Json& body);
    // POST /api/watcher/directory: {"incoming_dir", "resolved_incoming_dir", "active"}.
    Result<Json> setIncomingDir(const std::string& dir);

private:
    // After a save: the first-run choice is made, and a new folder is watched.
    void folderSaved(const std::string& before, const std::string& now);

    SchemaStore& _schemas;
    Watcher& _watcher;
    ActivityLog& _log;
    const DataPaths& _paths;
};
