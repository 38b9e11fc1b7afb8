#pragma once

#include "config/schema_store.h"
#include "pipeline/document_pipeline.h"
#include "pipeline/watcher.h"
#include "store/store.h"

#include <functional>
#include <string>

// GET /api/system/status: what runs (engine, database, watcher, page index, Ollama), whether
// the core is ready, and the onboarding state of the monitored folder; and the archive's
// figures for the dashboard.
class SystemStatus {
public:
    SystemStatus(std::string version, Store& store, SchemaStore& schemas, Watcher& watcher, const DataPaths& paths,
                 std::function<Json()> ollamaEntry)
        : _version(std::move(version)), _store(store), _schemas(schemas), _watcher(watcher), _paths(paths),
          _ollamaEntry(std::move(ollamaEntry)) {}

    Json status() const;
    // GET /api/metrics: how much is filed, waiting in review and in the inbox, by type.
    Json metrics() const;

private:
    std::string _version;
    Store& _store;
    SchemaStore& _schemas;
    Watcher& _watcher;
    const DataPaths& _paths;
    std::function<Json()> _ollamaEntry;
};
