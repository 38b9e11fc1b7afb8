#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerFeedbackRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Post("/api/feedback", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req, res);
        if (!body) return;
        auto text = http::stringMember(*body, "text", res);
        if (!text) return;
        if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
            http::sendError(res, 422, "Feedback description cannot be empty.");
            return;
        }
        if (text->size() > 20000) {
            http::sendError(res, 413, "Feedback description is too long (at most 20000 characters).");
            return;
        }
        std::string os = body->value("os", Json("")).is_string() ? body->value("os", "") : "";
        std::string route = body->value("route", Json("")).is_string() ? body->value("route", "") : "";
        Json telemetry = body->contains("telemetry") ? (*body)["telemetry"] : Json::object();
        if (!telemetry.is_object()) {
            http::sendError(res, 422, "'telemetry' must be an object.");
            return;
        }
        int64_t id = ctx.store.addFeedback(*text, os, route, dumpJson(telemetry));
        ctx.log.info("Feedback received from " + (route.empty() ? std::string("the app") : route));
        Json j = Json::object();
        j["status"] = "received";
        j["id"] = id;
        http::sendJson(res, j);
    });
}
