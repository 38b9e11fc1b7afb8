/*
 * Registers POST /api/feedback, which passes a JSON object body to the feedback service's submit
 * and sends back what it returns.
 */
#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerFeedbackRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Post("/api/feedback", [&ctx](const httplib::Request& req, httplib::Response& res) {
        http::serveJsonObject(req, res, [&ctx](const Json& body) { return ctx.feedback.submit(body); });
    });
}
