/*
 * Registers the schema routes: reading the current schema as JSON, listing the presets under
 * "presets", and saving a posted JSON object.
 */
#include "handlers/context.h"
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
        // The save goes through ctx.settings, not ctx.schemas, and the reply is whatever
        // settings.save returns.
        http::serveJsonObject(req, res, [&ctx](const Json& body) { return ctx.settings.save(body); });
    });
}
