#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "pipeline/path_safety.h"

#include <set>

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> parseId(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(text);
}

// One CSV cell: quoted when needed (RFC 4180), and never read as a formula by a spreadsheet.
std::string csvCell(std::string v) {
    if (!v.empty() && std::string("=+-@\t\r").find(v[0]) != std::string::npos) v = "'" + v;
    bool quote = v.find_first_of(",\"\r\n") != std::string::npos;
    if (!quote) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

void registerDocumentRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/metrics", [&ctx](const httplib::Request&, httplib::Response& res) {
        auto c = ctx.store.counts();
        int64_t incoming = static_cast<int64_t>(ctx.watcher.inbox().size());
        int64_t discovered = c.completed + c.pending + incoming;
        Json types = Json::object();
        for (const auto& [t, n] : c.docTypes) types[t] = n;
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

    server.Get("/api/organized/browse", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const auto& p = ctx.pipeline.paths();
        if (req.has_param("recursive") && req.get_param_value("recursive") == "true") {
            Json files = Json::array();
            for (const auto& row : ctx.store.documents()) files.push_back(ctx.pipeline.record(row));
            Json j = Json::object();
            j["path"] = "";
            j["files"] = std::move(files);
            http::sendJson(res, j);
            return;
        }
        std::string rel = http::queryParam(req, "path").value_or("");
        std::replace(rel.begin(), rel.end(), '\\', '/');
        // Only plain folder names below the archive: no "..", no absolute paths.
        std::string clean;
        size_t start = 0;
        while (start <= rel.size()) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos) end = rel.size();
            std::string seg = rel.substr(start, end - start);
            start = end + 1;
            if (seg.empty() || seg == ".") continue;
            if (seg == ".." || seg.find(':') != std::string::npos) {
                http::sendError(res, 400, "The folder path must stay inside the archive.");
                return;
            }
            if (!clean.empty()) clean += "/";
            clean += seg;
        }
        fs::path folder = paths::join(p.archiveRoot, clean);
        std::error_code ec;
        if (!clean.empty() && (!paths::isInside(folder, p.archiveRoot) || !fs::is_directory(folder, ec))) {
            http::sendError(res, 404, "Folder not found in the archive: " + clean);
            return;
        }
        Json folders = Json::array();
        Json files = Json::array();
        std::set<std::string> known;
        for (const auto& row : ctx.store.documentsInFolder(clean)) {
            known.insert(row.name);
            files.push_back(ctx.pipeline.record(row));
        }
        std::vector<std::string> dirs, loose;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = paths::toUtf8(it->path().filename());
            if (name.empty() || name[0] == '.') continue;
            std::error_code sec;
            if (it->is_directory(sec) && !it->is_symlink(sec))
                dirs.push_back(name);
            else if (it->is_regular_file(sec) && !known.count(name))
                loose.push_back(name);
        }
        std::sort(dirs.begin(), dirs.end());
        std::sort(loose.begin(), loose.end());
        for (const auto& d : dirs) {
            Json f = Json::object();
            f["name"] = d;
            f["path"] = clean.empty() ? d : clean + "/" + d;
            folders.push_back(f);
        }
        // Files put there by hand have no record and no id.
        for (const auto& n : loose) {
            Json f = Json::object();
            std::string abs = paths::toUtf8(folder / paths::fromUtf8(n));
            f["name"] = n;
            f["original_name"] = n;
            f["status"] = "completed";
            f["metadata"] = Json::object();
            f["routed_path"] = std::string(paths::kArchiveFolder) + "/" + (clean.empty() ? "" : clean + "/") + n;
            f["absolute_path"] = abs;
            f["path"] = abs;
            f["subfolder"] = clean.empty() ? std::string("Root") : clean;
            files.push_back(f);
        }
        Json j = Json::object();
        j["path"] = clean;
        j["folders"] = folders;
        j["files"] = files;
        http::sendJson(res, j);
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
        auto out = ctx.pipeline.remove(*id, deleteFile);
        if (!out.ok) {
            http::sendError(res, out.status, out.error);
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
        auto out = ctx.pipeline.reprocess(*id);
        if (!out.ok) {
            http::sendError(res, out.status, out.error);
            return;
        }
        Json j = Json::object();
        j["doc_status"] = out.doc->status;
        j["document"] = ctx.pipeline.record(*out.doc);
        http::sendJson(res, j);
    });

    server.Get("/api/documents/export", [&ctx](const httplib::Request&, httplib::Response& res) {
        auto rows = ctx.store.documents();
        std::reverse(rows.begin(), rows.end()); // oldest first
        // Columns: fixed ones, then every metadata key in order of first appearance.
        std::vector<std::string> keys;
        std::set<std::string> seen;
        Schema schema = ctx.schemas.current();
        for (const auto& [k, _] : schema.fieldsToExtract.items())
            if (seen.insert(k).second) keys.push_back(k);
        for (const auto& r : rows)
            for (const auto& [k, _] : r.metadata.items())
                if (seen.insert(k).second) keys.push_back(k);
        std::string csv;
        std::vector<std::string> header = {"id", "name", "original_name", "status", "routed_path", "timestamp"};
        header.insert(header.end(), keys.begin(), keys.end());
        for (size_t i = 0; i < header.size(); ++i) csv += (i ? "," : "") + csvCell(header[i]);
        csv += "\r\n";
        for (const auto& r : rows) {
            Json rec = ctx.pipeline.record(r);
            std::vector<std::string> cells = {rec["id"], r.name, r.originalName, r.status, rec["routed_path"],
                                              r.processedAt};
            for (const auto& k : keys)
                cells.push_back(r.metadata.contains(k) ? paths::valueText(r.metadata[k]) : std::string());
            for (size_t i = 0; i < cells.size(); ++i) csv += (i ? "," : "") + csvCell(cells[i]);
            csv += "\r\n";
        }
        res.set_header("Content-Disposition", "attachment; filename=\"vellumar_metadata_export.csv\"");
        res.set_content(csv, "text/csv; charset=utf-8");
    });
}
