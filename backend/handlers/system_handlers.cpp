#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"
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

// Ollama's own entry (shape shared with the setup status) lives with the Ollama handlers.
Json ollamaProcessEntry(BackendContext& ctx);

void registerSystemRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/health", [&ctx](const httplib::Request&, httplib::Response& res) {
        Json j = Json::object();
        j["service"] = "vellumar";
        j["version"] = ctx.version;
        j["status"] = "ok";
        j["auth_required"] = ctx.authRequired;
        http::sendJson(res, j);
    });

    server.Get("/api/system/status", [&ctx](const httplib::Request&, httplib::Response& res) {
        Schema schema = ctx.schemas.current();
        Json processes = Json::object();
        processes["api"] = process("Vellumar Engine", "ready", "Online · v" + ctx.version);
        bool dbOk = true;
        int64_t pages = 0;
        try {
            pages = ctx.store.pageCount();
        } catch (const std::exception& e) {
            dbOk = false;
            processes["database"] = process("SQLite Store & Schema", "error", e.what());
        }
        if (dbOk) processes["database"] = process("SQLite Store & Schema", "ready", "Schema active · " + schema.industry);
        Json w = ctx.watcher.statusEvent();
        processes["watcher"] = process("Directory Watcher", ctx.watcher.active() ? "ready" : "paused",
                                       "Watching " + schema.incomingDir + " (" + w["status"].get<std::string>() + ")");
        processes["vector_index"] =
            process("SQLite Full-Text Index", dbOk ? "ready" : "error",
                    dbOk ? "Full-text page index ready (" + std::to_string(pages) + " pages)" : "Index unavailable");
        processes["ollama"] = ollamaProcessEntry(ctx);
        bool coreReady = dbOk;
        Json j = Json::object();
        j["service"] = "vellumar";
        j["version"] = ctx.version;
        j["core_ready"] = coreReady;
        j["all_ready"] = coreReady && processes["ollama"]["status"] == "ready";
        j["processes"] = processes;
        Json onboarding = Json::object();
        onboarding["monitored_folder_configured"] = ctx.schemas.folderConfigured();
        onboarding["incoming_dir"] = schema.incomingDir;
        onboarding["resolved_incoming_dir"] = paths::toUtf8(ctx.pipeline.paths().resolve(schema.incomingDir));
        j["onboarding"] = onboarding;
        http::sendJson(res, j);
    });

    server.Get("/api/logs", [&ctx](const httplib::Request& req, httplib::Response& res) {
        int limit = 200;
        if (req.has_param("limit")) {
            try {
                limit = std::clamp(std::stoi(req.get_param_value("limit")), 1, 1000);
            } catch (...) {
                http::sendError(res, 422, "'limit' must be a whole number.");
                return;
            }
        }
        Json logs = Json::array();
        for (const auto& row : ctx.store.recentLogs(limit)) {
            Json l = Json::object();
            l["timestamp"] = row.timestamp;
            l["type"] = row.type;
            l["message"] = row.message;
            logs.push_back(l);
        }
        Json j = Json::object();
        j["logs"] = logs;
        http::sendJson(res, j);
    });
}
