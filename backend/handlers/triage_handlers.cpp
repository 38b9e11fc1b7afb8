#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "pipeline/path_safety.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file name from a URL must name one file, nothing else.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

void registerTriageRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/triage/queue", [&ctx](const httplib::Request&, httplib::Response& res) {
        Json queue = Json::array();
        for (const auto& row : ctx.store.documents())
            if (row.status == "pending_review") queue.push_back(ctx.pipeline.record(row));
        Json j = Json::object();
        j["queue"] = queue;
        http::sendJson(res, j);
    });

    server.Post("/api/triage/approve", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req, res);
        if (!body) return;
        auto name = http::stringMember(*body, "filename", res);
        if (!name) return;
        if (!body->contains("metadata") || !(*body)["metadata"].is_object()) {
            http::sendError(res, 422, "'metadata' is required and must be an object.");
            return;
        }
        if (!plainFileName(*name)) {
            http::sendError(res, 404, "No document named " + *name + " is waiting in manual review.");
            return;
        }
        auto out = ctx.pipeline.approve(*name, (*body)["metadata"]);
        if (!out.ok) {
            http::sendError(res, out.status, out.error);
            return;
        }
        Json j = Json::object();
        j["status"] = out.doc->status;
        j["document"] = ctx.pipeline.record(*out.doc);
        http::sendJson(res, j);
    });

    server.Delete(R"(/api/triage/reject/(.+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string name = http::pathParam(req);
        if (!plainFileName(name)) {
            http::sendError(res, 404, "No document named " + name + " is waiting in manual review.");
            return;
        }
        auto out = ctx.pipeline.reject(name);
        if (!out.ok) {
            http::sendError(res, out.status, out.error);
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
            http::sendError(res, 404, "No document named " + name + " is waiting in manual review.");
            return;
        }
        fs::path file = ctx.pipeline.fileOf(*doc);
        if (!paths::isInside(file, ctx.pipeline.paths().archiveRoot)) {
            http::sendError(res, 404, "No document named " + name + " is waiting in manual review.");
            return;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            http::sendError(res, 404, "The file of " + name + " is missing from Manual_Review.");
            return;
        }
        std::ostringstream buf;
        buf << in.rdbuf();
        res.set_header("Content-Disposition", "inline; filename=\"document.pdf\"");
        res.set_content(buf.str(), "application/pdf");
    });
}
