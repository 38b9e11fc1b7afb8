#include "handlers/context.h"
#include "handlers/inbox_rules.h"
#include "http/error_status.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "pipeline/path_safety.h"

void registerWatcherRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/watcher/status", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.watcher.status());
    });

    server.Post("/api/watcher/toggle", [&ctx](const httplib::Request&, httplib::Response& res) {
        ctx.watcher.setActive(!ctx.watcher.active());
        Json ev = ctx.watcher.statusEvent();
        Json j = Json::object();
        j["active"] = ev["active"];
        j["status"] = ev["status"];
        http::sendJson(res, j);
    });

    server.Post("/api/watcher/scan", [&ctx](const httplib::Request&, httplib::Response& res) {
        Json j = Json::object();
        j["processed"] = ctx.watcher.scanNow();
        http::sendJson(res, j);
    });

    server.Post("/api/watcher/directory", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req, res);
        if (!body) return;
        auto dir = http::stringMember(*body, "incoming_dir", res);
        if (!dir) return;
        std::string trimmed = *dir;
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
        trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
        if (auto err = checkIncomingDir(ctx.pipeline.paths(), trimmed)) {
            http::sendError(res, err->status, err->detail);
            return;
        }
        Schema before = ctx.schemas.update([&](Schema& s) { s.incomingDir = trimmed; });
        bool changed = before.incomingDir != trimmed;
        ctx.schemas.markFolderConfigured();
        if (changed) {
            ctx.watcher.inboxChanged();
            ctx.log.info("Monitored folder set to " + trimmed);
        }
        Json j = Json::object();
        j["incoming_dir"] = trimmed;
        j["resolved_incoming_dir"] = paths::toUtf8(ctx.pipeline.paths().resolve(trimmed));
        j["active"] = ctx.watcher.active();
        http::sendJson(res, j);
    });

    server.Post("/api/watcher/dry-run", [&ctx](const httplib::Request&, httplib::Response& res) {
        Schema schema = ctx.schemas.current();
        Json previews = Json::array();
        for (const auto& f : ctx.watcher.inbox()) previews.push_back(ctx.pipeline.preview(f.path, f.rel, schema));
        Json j = Json::object();
        j["incoming_dir"] = schema.incomingDir;
        j["previews"] = previews;
        http::sendJson(res, j);
    });

    server.Post("/api/routing/undo", [&ctx](const httplib::Request&, httplib::Response& res) {
        bool toInbox = false;
        auto out = ctx.review.undoLast(toInbox, [&ctx] { ctx.watcher.setActive(false); });
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        Json j = Json::object();
        j["restored_path"] = paths::toUtf8(out.dest);
        j["watcher_paused"] = toInbox;
        j["document_id"] = std::to_string(out.doc->id);
        http::sendJson(res, j);
    });
}
