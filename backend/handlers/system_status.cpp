/*
 * Builds the status report. It holds one entry per process (api, database, watcher, full-text
 * index, ollama), each with a name, a state and a detail, plus overall readiness flags and the
 * monitored-folder onboarding state. The store's page count serves as the database check, and its
 * outcome also decides the index entry.
 */
#include "handlers/system_status.h"

#include "pipeline/path_safety.h"

namespace {

Json process(const char* name, const std::string& status, const std::string& detail) {
    Json j = Json::object();
    j["name"] = name;
    j["status"] = status;
    j["detail"] = detail;
    return j;
}

} // namespace

Json SystemStatus::status() const {
    Schema schema = _schemas.current();
    Json processes = Json::object();
    processes["api"] = process("Vellumar Engine", "ready", "Online · v" + _version);
    bool dbOk = true;
    int64_t pages = 0;
    try {
        // A throw here marks both the database and the index as error, and the exception message
        // becomes the database detail.
        pages = _store.pageCount();
    } catch (const std::exception& e) {
        dbOk = false;
        processes["database"] = process("SQLite Store & Schema", "error", e.what());
    }
    if (dbOk) processes["database"] = process("SQLite Store & Schema", "ready", "Schema active · " + schema.industry);
    Json w = _watcher.statusEvent();
    processes["watcher"] = process("Directory Watcher", _watcher.active() ? "ready" : "paused",
                                   "Watching " + schema.incomingDir + " (" + w["status"].get<std::string>() + ")");
    // The index shares the database's state, since both rest on the same page-count query.
    processes["vector_index"] =
        process("SQLite Full-Text Index", dbOk ? "ready" : "error",
                dbOk ? "Full-text page index ready (" + std::to_string(pages) + " pages)" : "Index unavailable");
    processes["ollama"] = _ollamaEntry();
    Json j = Json::object();
    j["service"] = "vellumar";
    j["version"] = _version;
    j["core_ready"] = dbOk;
    // core_ready needs only the database. all_ready also needs the Ollama entry to report "ready".
    j["all_ready"] = dbOk && processes["ollama"]["status"] == "ready";
    j["processes"] = processes;
    Json onboarding = Json::object();
    onboarding["monitored_folder_configured"] = _schemas.folderConfigured();
    onboarding["incoming_dir"] = schema.incomingDir;
    onboarding["resolved_incoming_dir"] = paths::toUtf8(_paths.resolve(schema.incomingDir));
    j["onboarding"] = onboarding;
    return j;
}
