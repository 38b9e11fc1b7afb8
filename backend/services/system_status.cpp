/*
 * Builds the health and dashboard JSON from the store, the schema store and the watcher. status()
 * reads the current schema once and reports each component as ready, paused or error. A failed
 * page count marks both the database entry and the page index entry as errors and sets core_ready
 * to false. metrics() turns the store's status counts and the watcher's inbox size into totals, a
 * completion percentage and counts per document type.
 */
#include "services/system_status.h"

#include "pipeline/path_safety.h"
#include "pipeline/problem_markers.h"

#include <cmath>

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
    // Any exception from the page count is caught so the status call still answers. Its message
    // becomes the database entry's detail.
    try {
        pages = _store.pageCount();
    } catch (const std::exception& e) {
        dbOk = false;
        processes["database"] = process("SQLite Store & Schema", "error", e.what());
    }
    // Exactly one database entry is written: the error one in the catch block, or this ready one.
    if (dbOk) processes["database"] = process("SQLite Store & Schema", "ready", "Schema active · " + schema.industry);
    Json w = _watcher.statusEvent();
    // The watcher reads "paused" when it is not active. Its own status word from statusEvent goes
    // into the detail text.
    processes["watcher"] = process("Directory Watcher", _watcher.active() ? "ready" : "paused",
                                   "Watching " + schema.incomingDir + " (" + w["status"].get<std::string>() + ")");
    processes["vector_index"] =
        process("SQLite Full-Text Index", dbOk ? "ready" : "error",
                dbOk ? "Full-text page index ready (" + std::to_string(pages) + " pages)" : "Index unavailable");
    processes["ollama"] = _ollamaEntry();
    Json j = Json::object();
    j["service"] = "vellumar";
    j["version"] = _version;
    j["core_ready"] = dbOk;
    // core_ready depends on the database alone. all_ready also needs the entry from _ollamaEntry
    // to report "ready".
    j["all_ready"] = dbOk && processes["ollama"]["status"] == "ready";
    j["processes"] = processes;
    Json onboarding = Json::object();
    onboarding["monitored_folder_configured"] = _schemas.folderConfigured();
    onboarding["incoming_dir"] = schema.incomingDir;
    onboarding["resolved_incoming_dir"] = paths::toUtf8(_paths.resolve(schema.incomingDir));
    j["onboarding"] = onboarding;
    return j;
}

Json SystemStatus::metrics() const {
    auto c = _store.counts();
    int64_t incoming = static_cast<int64_t>(_watcher.inbox().size());
    // Inbox files count as discovered. For example, 7 completed, 2 pending and 3 in the inbox give
    // 12.
    int64_t discovered = c.completed + c.pending + incoming;
    Json types = Json::object();
    // An unreadable file waits in review under its marker: that is no category.
    for (const auto& [t, n] : c.docTypes)
        if (!problem_markers::isMarker(t)) types[t] = n;
    Json j = Json::object();
    j["total_docs_processed"] = c.completed;
    j["total_discovered"] = discovered;
    // Kept to one decimal: with 7 of 12 completed, round(1000 × 7 / 12) = round(583.3) = 583,
    // which gives 58.3. When nothing has been discovered the value is 100.0, so no division by
    // zero occurs.
    j["completion_percentage"] =
        discovered == 0 ? 100.0 : std::round(1000.0 * static_cast<double>(c.completed) / discovered) / 10.0;
    // Five minutes per filed document, so 12 completed documents give 60.
    j["time_saved_minutes"] = c.completed * 5;
    j["pending_manual_review"] = c.pending;
    j["incoming_queue_count"] = incoming;
    j["doc_type_counts"] = types;
    return j;
}
