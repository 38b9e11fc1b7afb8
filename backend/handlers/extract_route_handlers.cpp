#include "handlers/context.h"
#include "handlers/request_bodies.h"
#include "http/error_status.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerExtractRouteRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Post("/api/extract", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!req.is_multipart_form_data() || !req.has_file("file")) {
            http::sendError(res, 422, "Send the PDF as multipart form data in the field 'file'.");
            return;
        }
        auto file = req.get_file_value("file");
        Json response;
        auto out = ctx.pipeline.stageUpload(file.filename, file.content, response);
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        http::sendJson(res, response);
    });

    server.Post("/api/route", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = fileMetadataBody(req, res);
        if (!body) return;
        auto out = ctx.pipeline.routeUpload(body->filename, body->metadata);
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        Json j = Json::object();
        j["status"] = out.doc->status;
        Json record = ctx.pipeline.records().record(*out.doc);
        j["routed_path"] = record["routed_path"];
        j["document"] = std::move(record);
        http::sendJson(res, j);
    });
}
