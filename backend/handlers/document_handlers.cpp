/*
 * Registers the HTTP routes for documents: metrics, full-text search, archive browsing, delete,
 * reprocess, page text and CSV export. Each route reads its path and query values, calls one
 * service from the BackendContext and turns the Result into a response through the http helpers. A
 * Failure's kind therefore chooses the status.
 */
#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "ollama/ollama_services.h"
#include "util/gzip.h"

namespace {

// Sends a cached body without copying it.
void sendShared(httplib::Response& res, std::shared_ptr<const std::string> body, const char* type) {
    const size_t size = body->size();
    // The lambda holds a copy of the shared pointer, so the body stays alive while it is sent even
    // if the cache replaces it meanwhile.
    res.set_content_provider(size, type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
    });
}

// The document id of the route; a text that is no id names no document.
Result<int64_t> documentId(const httplib::Request& req) {
    const std::string text = http::pathParam(req);
    // A path value that wholeNumber rejects is reported as NotFound, worded like a missing
    // document.
    if (auto id = http::wholeNumber(text)) return *id;
    return {ErrorKind::NotFound, "Document " + text + " not found."};
}

} // namespace

void registerDocumentRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/metrics", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.systemStatus.metrics());
    });

    // Documents whose page text holds every word of `q` (the archive's full-text index), for
    // the Command Center's search beside its own metadata match.
    server.Get("/api/documents/search", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string q = http::queryParam(req, "q").value_or("");
        // One more than the limit is asked for, so 2001 results mean 2000 sent with truncated
        // true. The query is cut to its first 500 bytes.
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
        // Only the exact value "true" selects the whole cached listing; any other value or none
        // browses one folder by the path parameter.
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
        http::sendResult(res, ctx.browser.folder(http::queryParam(req, "path").value_or("")));
    });

    server.Delete(R"(/api/documents/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = documentId(req);
        if (!id) return http::sendFailure(res, id.failure());
        bool deleteFile = false;
        if (req.has_param("delete_file")) {
            std::string v = req.get_param_value("delete_file");
            // An absent parameter counts as false; any value other than these two words is
            // Invalid.
            if (v != "true" && v != "false")
                return http::sendFailure(res, {ErrorKind::Invalid, "'delete_file' must be true or false."});
            deleteFile = v == "true";
        }
        http::sendResult(res, ctx.review.remove(*id, deleteFile), [&](const Filed&) {
            Json j = Json::object();
            j["status"] = "deleted";
            // The id goes back as a text, as in the change events.
            j["id"] = std::to_string(*id);
            j["file_deleted"] = deleteFile;
            return j;
        });
    });

    server.Post(R"(/api/documents/([^/]+)/reprocess)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = documentId(req);
        if (!id) return http::sendFailure(res, id.failure());
        // On success the answer carries the document's new status and its full record.
        http::sendResult(res, ctx.review.reprocess(*id), [&ctx](const Filed& filed) {
            Json j = Json::object();
            j["doc_status"] = filed.doc.status;
            j["document"] = ctx.pipeline.records().record(filed.doc);
            return j;
        });
    });

    // The text of each page as stored (search and the assistant read the same), and what read it.
    server.Get(R"(/api/documents/([^/]+)/text)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = documentId(req);
        if (!id) return http::sendFailure(res, id.failure());
        http::sendResult(res, ctx.browser.pages(*id));
    });

    server.Get("/api/documents/export", [&ctx](const httplib::Request&, httplib::Response& res) {
        // The whole CSV is built in memory and sent in one body, with a header that makes browsers
        // save it as a file.
        res.set_header("Content-Disposition", "attachment; filename=\"vellumar_metadata_export.csv\"");
        res.set_content(ctx.csvExport.csv(), "text/csv; charset=utf-8");
    });
}
