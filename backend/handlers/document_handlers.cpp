#include "handlers/context.h"
#include "http/error_status.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "pipeline/problem_markers.h"
#include "ollama/ollama_services.h"
#include "util/gzip.h"

#include <cmath>

namespace {

std::optional<int64_t> parseId(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(text);
}

// Sends a cached body without copying it.
void sendShared(httplib::Response& res, std::shared_ptr<const std::string> body, const char* type) {
    const size_t size = body->size();
    res.set_content_provider(size, type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
    });
}

} // namespace

void registerDocumentRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/metrics", [&ctx](const httplib::Request&, httplib::Response& res) {
        auto c = ctx.store.counts();
        int64_t incoming = static_cast<int64_t>(ctx.watcher.inbox().size());
        int64_t discovered = c.completed + c.pending + incoming;
        Json types = Json::object();
        // An unreadable file waits in review under its marker: that is no category.
        for (const auto& [t, n] : c.docTypes)
            if (!problem_markers::isMarker(t)) types[t] = n;
        Json j = Json::object();
        j["total_docs_processed"] = c.completed;
        j["total_discovered"] = discovered;
        j["completion_percentage"] =
            discovered == 0 ? 100.0 : std::round(1000.0 * static_cast<double>(c.completed) / discovered) / 10.0;
        j["time_saved_minutes"] = c.completed * 5;
        j["pending_manual_review"] = c.pending;
        j["incoming_queue_count"] = incoming;
        j["doc_type_counts"] = types;
        http::sendJson(res, j);
    });

    // Documents whose page text holds every word of `q` (the archive's full-text index), for
    // the Command Center's search beside its own metadata match.
    server.Get("/api/documents/search", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string q = http::queryParam(req, "q").value_or("");
        constexpr int kLimit = 2000;
        auto found = ctx.ollama.index->documentsWithText(q.substr(0, 500), kLimit + 1);
        Json matches = Json::array();
        for (size_t i = 0; i < found.size() && i < size_t(kLimit); ++i)
            matches.push_back(Json{{"id", found[i].first}, {"page", found[i].second}});
        Json j = Json::object();
        j["query"] = q;
        j["matches"] = std::move(matches);
        j["truncated"] = found.size() > size_t(kLimit);
        http::sendJson(res, j);
    });

    server.Get("/api/organized/browse", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("recursive") && req.get_param_value("recursive") == "true") {
            auto listing = ctx.browser.everything(acceptsGzip(req.get_header_value("Accept-Encoding")));
            if (listing.gzip) {
                res.set_header("Content-Encoding", "gzip");
                res.set_header("Vary", "Accept-Encoding");
            }
            // Not the bare "application/json": the server would compress it once more.
            sendShared(res, listing.body, "application/json; charset=utf-8");
            return;
        }
        auto folder = ctx.browser.folder(http::queryParam(req, "path").value_or(""));
        if (folder.error != ErrorKind::None) {
            http::sendError(res, folder.error == ErrorKind::Invalid ? 400 : http::statusOf(folder.error), folder.detail);
            return;
        }
        http::sendJson(res, folder.body);
    });

    server.Delete(R"(/api/documents/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = parseId(http::pathParam(req));
        if (!id) {
            http::sendError(res, 404, "Document " + http::pathParam(req) + " not found.");
            return;
        }
        bool deleteFile = false;
        if (req.has_param("delete_file")) {
            std::string v = req.get_param_value("delete_file");
            if (v != "true" && v != "false") {
                http::sendError(res, 422, "'delete_file' must be true or false.");
                return;
            }
            deleteFile = v == "true";
        }
        auto out = ctx.review.remove(*id, deleteFile);
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        Json j = Json::object();
        j["status"] = "deleted";
        j["id"] = std::to_string(*id);
        j["file_deleted"] = deleteFile;
        http::sendJson(res, j);
    });

    server.Post(R"(/api/documents/([^/]+)/reprocess)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = parseId(http::pathParam(req));
        if (!id) {
            http::sendError(res, 404, "Document " + http::pathParam(req) + " not found.");
            return;
        }
        auto out = ctx.review.reprocess(*id);
        if (!out.ok) {
            http::sendError(res, http::statusOf(out.kind), out.error);
            return;
        }
        Json j = Json::object();
        j["doc_status"] = out.doc->status;
        j["document"] = ctx.pipeline.records().record(*out.doc);
        http::sendJson(res, j);
    });

    // The text of each page as stored (search and the assistant read the same), and what read it.
    server.Get(R"(/api/documents/([^/]+)/text)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = parseId(http::pathParam(req));
        if (!id || !ctx.store.document(*id)) {
            http::sendError(res, 404, "Document " + http::pathParam(req) + " not found.");
            return;
        }
        Json pages = Json::array();
        for (const auto& p : ctx.store.pages(*id)) {
            Json page = Json::object();
            page["page"] = p.page;
            page["text"] = p.text;
            page["source"] = p.ocr ? "ocr" : "text";
            pages.push_back(std::move(page));
        }
        Json j = Json::object();
        j["id"] = std::to_string(*id);
        j["pages"] = std::move(pages);
        http::sendJson(res, j);
    });

    server.Get("/api/documents/export", [&ctx](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"vellumar_metadata_export.csv\"");
        res.set_content(ctx.csvExport.csv(), "text/csv; charset=utf-8");
    });
}
