#include "handlers/context.h"
#include "handlers/request_bodies.h"
#include "http/error_status.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "pipeline/path_safety.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string notPending(const std::string& name) { return "No document named " + name + " is waiting in manual review."; }

} // namespace

void registerTriageRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/triage/queue", [&ctx](const httplib::Request&, httplib::Response& res) {
        std::string body =
            "{\"queue\":" + ctx.pipeline.records().recordsJson(ctx.store.documentsForListing("pending_review")) + "}";
        res.set_content(body, "application/json");
    });

    server.Post("/api/triage/approve", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = fileMetadataBody(req, res);
        if (!body) return;
        if (!plainFileName(body->filename)) {
            http::sendError(res, 404, notPending(body->filename));
            return;
        }
        auto out = ctx.review.approve(body->filename, body->metadata);
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        Json j = Json::object();
        j["status"] = out.doc->status;
        j["document"] = ctx.pipeline.records().record(*out.doc);
        http::sendJson(res, j);
    });

    server.Delete(R"(/api/triage/reject/(.+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string name = http::pathParam(req);
        if (!plainFileName(name)) {
            http::sendError(res, 404, notPending(name));
            return;
        }
        auto out = ctx.review.reject(name);
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        Json j = Json::object();
        j["status"] = "deleted";
        j["filename"] = name;
        http::sendJson(res, j);
    });

    server.Get(R"(/api/triage/pdf/(.+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string name = http::pathParam(req);
        std::optional<DocumentRow> doc;
        if (plainFileName(name)) doc = ctx.store.pendingByName(name);
        if (!doc) {
            http::sendError(res, 404, notPending(name));
            return;
        }
        fs::path file = ctx.pipeline.fileOf(*doc);
        if (!paths::isInside(file, ctx.pipeline.paths().archiveRoot)) {
            http::sendError(res, 404, notPending(name));
            return;
        }
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (!*in || ec) {
            http::sendError(res, 404, "The file of " + name + " is missing from Manual_Review.");
            return;
        }
        res.set_header("Content-Disposition", "inline; filename=\"document.pdf\"");
        res.set_header("Accept-Ranges", "bytes");
        // Sent from the disk as it is read (a range when one is asked for), never held whole.
        res.set_content_provider(static_cast<size_t>(size), "application/pdf",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     char buf[64 * 1024];
                                     in->clear();
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     const auto want = static_cast<std::streamsize>(std::min(length, sizeof buf));
                                     in->read(buf, want);
                                     // Cut short (the file shrank meanwhile): the answer ends.
                                     if (in->gcount() <= 0) return false;
                                     return sink.write(buf, static_cast<size_t>(in->gcount()));
                                 });
    });
}
