/*
 * Registers the health, status and log routes. Health reports the service name, version and
 * whether auth is required. Status delegates to SystemStatus, and logs returns recent log rows as
 * a JSON array.
 */
#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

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
        http::sendJson(res, ctx.systemStatus.status());
    });

    server.Get("/api/logs", [&ctx](const httplib::Request& req, httplib::Response& res) {
        int limit = 200;
        if (req.has_param("limit")) {
            try {
                // A limit outside 1..1000 is clamped, not refused: limit=5000 gives 1000 and
                // limit=0 gives 1. Text stoi cannot parse, such as "abc", throws and is answered
                // 422. A leading number with trailing text, such as "12x", is taken as 12.
                limit = std::clamp(std::stoi(req.get_param_value("limit")), 1, 1000);
            } catch (...) {
                return http::sendFailure(res, {ErrorKind::Invalid, "'limit' must be a whole number."});
            }
        }
        Json logs = Json::array();
        for (const auto& row : ctx.log.recent(limit)) {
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
