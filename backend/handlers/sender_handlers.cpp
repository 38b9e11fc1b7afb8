#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

// Learned senders: what the backend remembers of the user's confirmations, to look at and forget.
void registerSenderRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/senders",
               [&ctx](const httplib::Request&, httplib::Response& res) { http::sendJson(res, ctx.senders.listing()); });

    // Forget all.
    server.Delete("/api/senders", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.senders.forgetAll());
    });

    server.Delete(R"(/api/senders/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string text = http::pathParam(req);
        auto id = http::wholeNumber(text);
        if (!id) return http::sendFailure(res, {ErrorKind::NotFound, "No learned sender " + text + "."});
        http::sendResult(res, ctx.senders.forget(*id));
    });
}
