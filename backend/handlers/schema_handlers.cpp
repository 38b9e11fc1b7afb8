#include "handlers/context.h"
#include "handlers/inbox_rules.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerSchemaRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/schema", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.schemas.current().toJson());
    });

    server.Get("/api/schema/presets", [](const httplib::Request&, httplib::Response& res) {
        Json j = Json::object();
        j["presets"] = schema::presets();
        http::sendJson(res, j);
    });

    server.Post("/api/schema", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req, res);
        if (!body) return;
        Schema s;
        if (auto err = schema::parse(*body, s)) {
            http::sendError(res, 422, *err);
            return;
        }
        auto trimmed = s.incomingDir.substr(s.incomingDir.find_first_not_of(" \t\r\n"));
        trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
        s.incomingDir = trimmed;
        if (auto err = checkIncomingDir(ctx.pipeline.paths(), s.incomingDir)) {
            http::sendError(res, err->status, err->detail);
            return;
        }
        Schema old = ctx.schemas.save(s);
        ctx.schemas.markFolderConfigured();
        if (old.incomingDir != s.incomingDir) ctx.watcher.inboxChanged();
        ctx.log.info("Schema saved: " + s.industry + " with " + std::to_string(s.fieldsToExtract.size()) +
                     " fields, folders " + s.folderStructure);
        Json j = s.toJson();
        j["status"] = "ok";
        http::sendJson(res, j);
    });
}
