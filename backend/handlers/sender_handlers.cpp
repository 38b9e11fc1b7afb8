#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

namespace {

std::optional<int64_t> profileId(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(text);
}

} // namespace

// Learned senders: what the backend remembers of the user's confirmations, to look at and forget.
void registerSenderRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/senders", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.pipeline.senders().listing());
    });

    // Forget all.
    server.Delete("/api/senders", [&ctx](const httplib::Request&, httplib::Response& res) {
        const int64_t gone = ctx.store.deleteAllSenderProfiles();
        ctx.log.info("Forgot every learned sender (" + std::to_string(gone) + ")");
        http::sendJson(res, Json{{"status", "deleted"}, {"count", gone}});
    });

    server.Delete(R"(/api/senders/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string text = http::pathParam(req);
        auto id = profileId(text);
        std::optional<SenderProfileRow> profile;
        if (id) profile = ctx.store.senderProfile(*id);
        if (!profile || !ctx.store.deleteSenderProfile(*id)) {
            http::sendError(res, 404, "No learned sender " + text + ".");
            return;
        }
        ctx.log.info("Forgot the learned sender " + profile->name);
        http::sendJson(res, Json{{"status", "deleted"}, {"id", *id}});
    });
}
