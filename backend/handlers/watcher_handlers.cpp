/*
 * Registers the watcher routes: status, pause/resume toggle, an immediate scan, a dry run,
 * changing the incoming folder, and undoing the last routing. Most of them forward to ctx.watcher
 * and send its JSON. The folder change goes through settings, and the undo goes through review.
 */
#include "core/json_input.h"
#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "pipeline/path_safety.h"

void registerWatcherRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/watcher/status",
               [&ctx](const httplib::Request&, httplib::Response& res) { http::sendJson(res, ctx.watcher.status()); });

    server.Post("/api/watcher/toggle",
                [&ctx](const httplib::Request&, httplib::Response& res) { http::sendJson(res, ctx.watcher.toggle()); });

    server.Post("/api/watcher/scan", [&ctx](const httplib::Request&, httplib::Response& res) {
        Json j = Json::object();
        j["processed"] = ctx.watcher.scanNow();
        http::sendJson(res, j);
    });

    server.Post("/api/watcher/directory", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req);
        if (!body) return http::sendFailure(res, body.failure());
        auto dir = textMember(*body, "incoming_dir");
        if (!dir) return http::sendFailure(res, dir.failure());
        // This handler only requires incoming_dir to be present as text. All other checks, and the
        // status of any refusal, come from setIncomingDir's Result.
        http::sendResult(res, ctx.settings.setIncomingDir(*dir));
    });

    server.Post("/api/watcher/dry-run",
                [&ctx](const httplib::Request&, httplib::Response& res) { http::sendJson(res, ctx.watcher.dryRun()); });

    server.Post("/api/routing/undo", [&ctx](const httplib::Request&, httplib::Response& res) {
        bool toInbox = false;
        // undoLast fills in toInbox, which the reply reports as watcher_paused. The callback is
        // how review pauses the watcher through ctx.watcher.setActive(false).
        auto undone = ctx.review.undoLast(toInbox, [&ctx] { ctx.watcher.setActive(false); });
        http::sendResult(res, undone, [&toInbox](const Filed& filed) {
            Json j = Json::object();
            j["restored_path"] = paths::toUtf8(filed.dest);
            j["watcher_paused"] = toInbox;
            // The id is sent as a string, not a JSON number.
            j["document_id"] = std::to_string(filed.doc.id);
            return j;
        });
    });
}
