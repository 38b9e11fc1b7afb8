#include "pipeline/document_pipeline.h"

#include "pipeline/path_safety.h"
#include "platform/durable_fs.h"
#include "util/hash.h"
#include "util/time_util.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

DataPaths DataPaths::under(const fs::path& dataDir) {
    DataPaths p;
    std::error_code ec;
    p.dataDir = fs::weakly_canonical(fs::absolute(dataDir), ec);
    if (ec) p.dataDir = fs::absolute(dataDir);
    p.archiveRoot = p.dataDir / paths::kArchiveFolder;
    p.manualReview = p.archiveRoot / paths::kManualReview;
    p.staging = p.dataDir / ".vellumar" / "uploads";
    return p;
}

fs::path DataPaths::resolve(const std::string& dir) const {
    fs::path p = paths::fromUtf8(dir);
    if (p.is_relative()) p = dataDir / p;
    return p.lexically_normal();
}

std::string DataPaths::archiveFolderOf(const fs::path& folder) const {
    fs::path rel = folder.lexically_normal().lexically_relative(archiveRoot);
    std::string out;
    for (const auto& part : rel) {
        std::string s = paths::toUtf8(part);
        if (s.empty() || s == ".") continue;
        if (!out.empty()) out += "/";
        out += s;
    }
    return out;
}

DocumentPipeline::DocumentPipeline(Store& store, SchemaStore& schemas, ExtractorSlot& extractors,
                                   PageTextExtractor& text, ActivityLog& log, EventHub& hub, DataPaths p)
    : _store(store), _schemas(schemas), _extractors(extractors), _text(text), _log(log), _hub(hub),
      _paths(std::move(p)), _filer(store, [this](const fs::path& f) { return _paths.archiveFolderOf(f); }) {}

int DocumentPipeline::confidenceOf(const Json& metadata) {
    if (!metadata.is_object() || !metadata.contains("confidence_score")) return 0;
    const Json& v = metadata["confidence_score"];
    double d = 0;
    if (v.is_number()) {
        d = v.get<double>();
    } else if (v.is_string()) {
        try {
            d = std::stod(v.get<std::string>());
        } catch (...) {
            d = 0;
        }
    }
    if (!std::isfinite(d)) d = 0;
    return static_cast<int>(std::clamp(std::floor(d), 0.0, 100.0));
}

Json DocumentPipeline::failureMetadata(const Schema& schema, const std::string& problem) const {
    Json m = Json::object();
    std::string primary;
    for (const auto& [key, _] : schema.fieldsToExtract.items()) {
        m[key] = nullptr;
        if (primary.empty() && key != "document_type" && key != "confidence_score" && key != "date" &&
            key != "total_amount" && key != "ocr_used")
            primary = key;
    }
    m["document_type"] = problem;
    if (!primary.empty()) m[primary] = problem;
    m["confidence_score"] = 0;
    return m;
}

Analysis DocumentPipeline::analyse(const fs::path& file, const Schema& schema, const std::string& displayName) {
    Analysis a;
    std::error_code ec;
    a.size = static_cast<int64_t>(fs::file_size(file, ec));
    a.sha256 = sha256File(file).value_or("");
    a.text = _text.extract(paths::toUtf8(file));
    a.ocrUsed = a.text.ocrUsed;
    if (a.text.status != PdfText::Status::Ok) {
        a.problem = "Corrupted_File";
        a.problemDetail = a.text.error;
        a.metadata = failureMetadata(schema, a.problem);
        a.engine = "none";
    } else {
        try {
            auto ex = _extractors.get()->extract(schema.fieldsToExtract, a.text.pages, displayName);
            a.engine = ex.engine;
            a.warnings = ex.warnings;
            // Keep the schema's order; fill what the extractor left out.
            Json m = Json::object();
            for (const auto& [key, _] : schema.fieldsToExtract.items())
                m[key] = ex.metadata.is_object() && ex.metadata.contains(key) ? ex.metadata[key] : Json(nullptr);
            m["confidence_score"] = confidenceOf(ex.metadata);
            a.metadata = m;
        } catch (const std::exception& e) {
            a.problem = "Extraction_Failed";
            a.problemDetail = e.what();
            a.metadata = failureMetadata(schema, a.problem);
        }
    }
    if (a.ocrUsed) a.metadata["ocr_used"] = true;
    a.confidence = confidenceOf(a.metadata);
    if (!a.sha256.empty()) a.duplicateOf = _store.firstWithSha(a.sha256);
    return a;
}

std::string DocumentPipeline::destinationFolder(const Json& metadata, int confidence, const Schema& schema) const {
    if (confidence < kThreshold) return paths::kManualReview;
    return paths::renderFolder(schema.folderStructure, metadata);
}

fs::path DocumentPipeline::fileOf(const DocumentRow& row) const {
    return paths::join(_paths.archiveRoot, row.folder) / paths::fromUtf8(row.name);
}

namespace {

void appendEscaped(std::string& out, std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void appendMember(std::string& out, const char* key, std::string_view value) {
    out += ",\"";
    out += key;
    out += "\":";
    appendEscaped(out, value);
}

} // namespace

std::string DocumentPipeline::recordsJson(const std::vector<DocumentRow>& rows) const {
    std::unordered_map<int64_t, const DocumentRow*> byId;
    for (const auto& r : rows) byId.emplace(r.id, &r);
    const std::string root = paths::toUtf8(_paths.archiveRoot);
    std::string out;
    out.reserve(rows.size() * 900);
    out.push_back('[');
    for (size_t i = 0; i < rows.size(); ++i) {
        const DocumentRow& r = rows[i];
        std::string relFolder = r.folder.empty() ? "" : r.folder + "/";
        std::string rel = std::string(paths::kArchiveFolder) + "/" + relFolder + r.name;
        std::string abs = root + "/" + relFolder + r.name;
#ifdef _WIN32
        std::replace(abs.begin(), abs.end(), '/', '\\');
#endif
        if (i) out.push_back(',');
        out += "{\"id\":";
        appendEscaped(out, std::to_string(r.id));
        appendMember(out, "name", r.name);
        appendMember(out, "filename", r.name);
        appendMember(out, "original_name", r.originalName);
        appendMember(out, "status", r.status);
        out += ",\"metadata\":";
        out += r.metadataText.empty() ? dumpJson(r.metadata) : r.metadataText;
        appendMember(out, "routed_path", rel);
        appendMember(out, "absolute_path", abs);
        appendMember(out, "path", abs);
        appendMember(out, "timestamp", r.processedAt);
        appendMember(out, "subfolder", r.folder.empty() ? std::string("Root") : r.folder);
        out += ",\"file_size\":" + std::to_string(r.fileSize);
        appendMember(out, "sha256", r.sha256);
        out += r.ocrUsed ? ",\"ocr_used\":true" : ",\"ocr_used\":false";
        appendMember(out, "engine", r.engine);
        appendMember(out, "source", r.sourceKind);
        out += ",\"duplicate_of\":";
        if (r.duplicateOf && byId.count(*r.duplicateOf)) {
            appendEscaped(out, byId[*r.duplicateOf]->originalName);
        } else if (r.duplicateOf) {
            auto orig = _store.document(*r.duplicateOf);
            if (orig)
                appendEscaped(out, orig->originalName);
            else
                out += "null";
        } else {
            out += "null";
        }
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

Json DocumentPipeline::records(const std::vector<DocumentRow>& rows) const {
    std::unordered_map<int64_t, std::string> names;
    for (const auto& r : rows) names.emplace(r.id, r.originalName);
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(record(r, &names));
    return out;
}

Json DocumentPipeline::record(const DocumentRow& row, const std::unordered_map<int64_t, std::string>* names) const {
    Json j = Json::object();
    std::string rel = std::string(paths::kArchiveFolder) + "/" + (row.folder.empty() ? "" : row.folder + "/") + row.name;
    std::string abs = paths::toUtf8(fileOf(row));
    j["id"] = std::to_string(row.id);
    j["name"] = row.name;
    j["filename"] = row.name;
    j["original_name"] = row.originalName;
    j["status"] = row.status;
    j["metadata"] = row.metadata;
    j["routed_path"] = rel;
    j["absolute_path"] = abs;
    j["path"] = abs;
    j["timestamp"] = row.processedAt;
    j["subfolder"] = row.folder.empty() ? std::string("Root") : row.folder;
    j["file_size"] = row.fileSize;
    j["sha256"] = row.sha256;
    j["ocr_used"] = row.ocrUsed;
    j["engine"] = row.engine;
    j["source"] = row.sourceKind;
    j["duplicate_of"] = nullptr;
    if (row.duplicateOf) {
        if (names && names->count(*row.duplicateOf))
            j["duplicate_of"] = names->at(*row.duplicateOf);
        else if (auto orig = _store.document(*row.duplicateOf))
            j["duplicate_of"] = orig->originalName;
    }
    return j;
}

void DocumentPipeline::documentsChanged(const std::string& reason, std::optional<int64_t> id,
                                        const std::string& name) {
    Json j = Json::object();
    j["reason"] = reason;
    j["id"] = id ? Json(std::to_string(*id)) : Json(nullptr);
    j["name"] = name;
    _hub.publish("documents_changed", j);
}

void DocumentPipeline::indexPages(int64_t docId, const PdfText& text) {
    std::vector<std::pair<int, std::string>> pages;
    for (const auto& p : text.pages)
        if (!p.text.empty()) pages.emplace_back(p.page, p.text);
    try {
        _store.replacePages(docId, pages);
        if (_pagesIndexed) _pagesIndexed(docId, text);
    } catch (const std::exception& e) {
        _log.warn(std::string("Could not index page text: ") + e.what());
    }
}

Outcome DocumentPipeline::fileAnalysed(const fs::path& src, const std::string& originalName, Analysis& a,
                                       const Schema& schema, const std::string& sourceKind, const std::string& rel,
                                       bool deleteSource) {
    Outcome out;
    std::string folder = destinationFolder(a.metadata, a.confidence, schema);
    DocumentRow row;
    row.originalName = originalName;
    row.status = a.confidence >= kThreshold ? "completed" : "pending_review";
    row.metadata = a.metadata;
    row.documentType = paths::valueText(a.metadata.value("document_type", Json(nullptr)));
    row.sha256 = a.sha256;
    row.fileSize = a.size;
    row.sourceKind = sourceKind;
    row.sourceRel = rel;
    row.lastFrom = sourceKind;
    row.ocrUsed = a.ocrUsed;
    row.engine = a.engine;
    if (a.duplicateOf) row.duplicateOf = a.duplicateOf->id;
    row.processedAt = localTimestamp();
    row.filedSeq = _store.nextFiledSeq();

    FileOp op;
    op.op = "file";
    op.src = src;
    op.destFolder = paths::join(_paths.archiveRoot, folder);
    op.destName = paths::safeFileName(originalName);
    op.sha256 = a.sha256;
    op.doc = row;
    op.deleteSource = deleteSource;
    auto res = _filer.run(op);
    if (!res.ok) {
        out.status = 500;
        out.error = "Could not file " + originalName + ": " + res.error;
        return out;
    }
    indexPages(res.docId, a.text);
    out.ok = true;
    out.doc = res.doc;
    out.dest = res.dest;
    out.sourceKept = res.sourceKept;
    out.sourceChanged = res.sourceChanged;
    return out;
}

bool DocumentPipeline::isKeptOriginal(const fs::path& file) {
    const std::string key = paths::toUtf8(file);
    auto kept = _store.keptOriginal(key);
    if (!kept) return false;
    if (sha256File(file) == kept) return true;
    // New content under the same name is a new document.
    _store.forgetKeptOriginal(key);
    return false;
}

Outcome DocumentPipeline::fileFromInbox(const fs::path& file, const std::string& rel) {
    const std::string name = paths::toUtf8(file.filename());
    Schema schema = _schemas.current();
    _log.info("Processing " + rel);
    Analysis a = analyse(file, schema, name);
    if (a.sha256.empty()) {
        Outcome out;
        out.error = "Could not read " + rel;
        _log.error(out.error);
        return out;
    }
    for (const auto& w : a.warnings) _log.warn(w);
    if (!a.problem.empty()) {
        _log.warn(name + " could not be read (" + a.problemDetail + "); routed to Manual_Review as " + a.problem);
    } else {
        _log.ai("Extracted " + std::to_string(a.metadata.size()) + " fields from " + name + " (" + a.engine +
                ", confidence " + std::to_string(a.confidence) + "%)" + (a.ocrUsed ? " with OCR" : ""));
    }
    if (a.duplicateOf)
        _log.warn(name + " is a duplicate of " + a.duplicateOf->originalName + "; filing a numbered copy");
    Outcome out;
    {
        std::lock_guard lock(_ops);
        out = fileAnalysed(file, name, a, schema, "inbox", rel, true);
    }
    if (!out.ok) {
        _log.error(out.error);
        return out;
    }
    std::string destRel = std::string(paths::kArchiveFolder) + "/" +
                          (out.doc->folder.empty() ? "" : out.doc->folder + "/") + out.doc->name;
    if (out.doc->status == "completed") {
        _log.info(name + " routed to " + destRel);
    } else {
        _log.warn(name + " routed to Manual_Review (confidence " + std::to_string(a.confidence) + "% < 75%)");
    }
    _log.success("Successfully organized " + name + " -> " + destRel);
    if (!out.sourceKept.empty())
        _log.warn("The original " + rel + " could not be removed from the monitored folder (" + out.sourceKept +
                  "); it will not be filed again while it is unchanged");
    if (out.sourceChanged)
        _log.warn(rel + " changed after it was copied; the new version stays in the monitored folder");
    documentsChanged("filed", out.doc->id, name);
    return out;
}

Outcome DocumentPipeline::stageUpload(const std::string& fileName, const std::string& bytes, Json& response) {
    Outcome out;
    if (bytes.empty()) {
        out.status = 422;
        out.error = "The uploaded file is empty.";
        return out;
    }
    if (std::string_view(bytes).substr(0, 1024).find("%PDF-") == std::string_view::npos) {
        out.status = 422;
        out.error = "The uploaded file is not a PDF.";
        return out;
    }
    expireStagedUploads();
    std::string name = paths::safeFileName(fileName.empty() ? "upload.pdf" : fileName);
    std::string sha = sha256Hex(bytes);
    std::error_code ec;
    fs::create_directories(_paths.staging, ec);
    fs::path staged = _paths.staging / (sha + ".pdf");
    if (!fs::exists(staged, ec)) {
        fs::path tmp = _paths.staging / ("." + sha + ".part");
        fs::remove(tmp, ec);
        std::string err;
        if (!durable::writeAndFlush(tmp, bytes, err) || !durable::publishNoReplace(tmp, staged, err)) {
            fs::remove(tmp, ec);
            if (!fs::exists(staged, ec)) {
                out.status = 500;
                out.error = "Could not stage the upload: " + err;
                return out;
            }
        }
    }
    Schema schema = _schemas.current();
    Analysis a = analyse(staged, schema, name);
    _store.addUpload({0, sha, name, paths::toUtf8(staged)});
    if (!a.problem.empty())
        _log.warn("Uploaded " + name + " could not be read (" + a.problemDetail + ")");
    else
        _log.ai("Extracted fields from uploaded " + name + " (" + a.engine + ", confidence " +
                std::to_string(a.confidence) + "%)");
    response = Json::object();
    response["filename"] = name;
    response["metadata"] = a.metadata;
    response["duplicate_warning"] = nullptr;
    if (a.duplicateOf) {
        Json d = Json::object();
        d["original_name"] = a.duplicateOf->originalName;
        d["routed_path"] = record(*a.duplicateOf)["routed_path"];
        response["duplicate_warning"] = d;
    }
    response["ocr_used"] = a.ocrUsed;
    response["engine"] = a.engine;
    response["sha256"] = sha;
    response["pages"] = a.text.pageCount;
    if (!a.problem.empty()) response["warning"] = a.problem + ": " + a.problemDetail;
    out.ok = true;
    return out;
}

int DocumentPipeline::expireStagedUploads(int hours) {
    std::lock_guard lock(_ops);
    int gone = 0;
    std::error_code ec;
    for (const auto& u : _store.uploadsOlderThan(hours)) {
        _store.removeUpload(u.id);
        if (_store.uploadsWithSha(u.sha256) == 0) fs::remove(paths::fromUtf8(u.stagedPath), ec);
        ++gone;
    }
    // Copies left without a row (a crash between staging and recording it).
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(hours);
    for (fs::directory_iterator it(_paths.staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec) || it->last_write_time(fec) > cutoff || fec) continue;
        std::string sha = paths::toUtf8(it->path().stem());
        if (!sha.empty() && sha[0] == '.') sha.erase(0, 1);
        if (_store.uploadsWithSha(sha) == 0) fs::remove(it->path(), fec);
    }
    if (gone > 0) _log.info("Forgot " + std::to_string(gone) + " uploaded file(s) that were never routed");
    return gone;
}

namespace {

// Route and approve bodies come from people: keep keys in order, confidence as a number.
Json normaliseMetadata(const Json& in) {
    Json m = Json::object();
    for (const auto& [k, v] : in.items()) m[k] = v;
    m["confidence_score"] = DocumentPipeline::confidenceOf(in);
    return m;
}

} // namespace

Outcome DocumentPipeline::routeUpload(const std::string& fileName, const Json& metadata) {
    Outcome out;
    auto upload = _store.uploadNamed(paths::safeFileName(fileName));
    if (!upload) {
        out.status = 404;
        out.error = "No uploaded file named " + fileName + " is waiting to be routed. Extract it first.";
        return out;
    }
    fs::path staged = paths::fromUtf8(upload->stagedPath);
    std::error_code ec;
    if (!fs::exists(staged, ec)) {
        _store.removeUpload(upload->id);
        out.status = 410;
        out.error = "The staged copy of " + fileName + " is gone. Upload it again.";
        return out;
    }
    Schema schema = _schemas.current();
    Analysis a;
    a.sha256 = upload->sha256;
    a.size = static_cast<int64_t>(fs::file_size(staged, ec));
    a.metadata = normaliseMetadata(metadata);
    a.confidence = confidenceOf(a.metadata);
    a.engine = "manual";
    a.ocrUsed = a.metadata.value("ocr_used", false) == true;
    a.text = _text.extract(upload->stagedPath);
    a.duplicateOf = _store.firstWithSha(a.sha256);
    {
        std::lock_guard lock(_ops);
        // The staged copy is shared by uploads of the same content under other names.
        bool lastUser = _store.uploadsWithSha(a.sha256) <= 1;
        out = fileAnalysed(staged, upload->originalName, a, schema, "upload", "", lastUser);
        if (out.ok) _store.removeUpload(upload->id);
    }
    if (!out.ok) {
        _log.error(out.error);
        return out;
    }
    std::string destRel = record(*out.doc)["routed_path"];
    _log.info(out.doc->originalName + " routed to " + destRel);
    _log.success("Successfully organized " + out.doc->originalName + " -> " + destRel);
    documentsChanged("routed", out.doc->id, out.doc->originalName);
    return out;
}

Outcome DocumentPipeline::approve(const std::string& fileName, const Json& metadata) {
    Outcome out;
    std::lock_guard lock(_ops);
    auto doc = _store.pendingByName(fileName);
    if (!doc) {
        out.status = 404;
        out.error = "No document named " + fileName + " is waiting in manual review.";
        return out;
    }
    Schema schema = _schemas.current();
    Json m = normaliseMetadata(metadata);
    int confidence = confidenceOf(m);
    DocumentRow row = *doc;
    row.metadata = m;
    row.documentType = paths::valueText(m.value("document_type", Json(nullptr)));
    row.status = confidence >= kThreshold ? "completed" : "pending_review";
    row.processedAt = localTimestamp();
    std::string folder = destinationFolder(m, confidence, schema);
    if (folder == row.folder) {
        // Still below the threshold: only the corrections are kept.
        _store.updateDocument(row);
        out.ok = true;
        out.doc = row;
    } else {
        row.lastFrom = "triage";
        row.filedSeq = _store.nextFiledSeq();
        FileOp op;
        op.op = "move";
        op.src = fileOf(*doc);
        op.destFolder = paths::join(_paths.archiveRoot, folder);
        op.destName = doc->name;
        op.sha256 = doc->sha256;
        op.docId = doc->id;
        op.doc = row;
        auto res = _filer.run(op);
        if (!res.ok) {
            out.status = 500;
            out.error = "Could not route " + fileName + ": " + res.error;
            _log.error(out.error);
            return out;
        }
        out.ok = true;
        out.doc = res.doc;
        std::string destRel = record(*out.doc)["routed_path"];
        _log.info(fileName + " approved and routed to " + destRel);
        _log.success("Successfully organized " + fileName + " -> " + destRel);
    }
    documentsChanged("approved", out.doc->id, fileName);
    return out;
}

Outcome DocumentPipeline::reject(const std::string& fileName) {
    Outcome out;
    std::lock_guard lock(_ops);
    auto doc = _store.pendingByName(fileName);
    if (!doc) {
        out.status = 404;
        out.error = "No document named " + fileName + " is waiting in manual review.";
        return out;
    }
    std::string err;
    if (!durable::removeFile(fileOf(*doc), err)) {
        out.status = 500;
        out.error = err;
        return out;
    }
    _store.deleteDocument(doc->id);
    _log.warn("Rejected and deleted " + fileName + " from Manual_Review");
    out.ok = true;
    out.doc = doc;
    documentsChanged("rejected", doc->id, fileName);
    return out;
}

Outcome DocumentPipeline::remove(int64_t id, bool deleteFile) {
    Outcome out;
    std::lock_guard lock(_ops);
    auto doc = _store.document(id);
    if (!doc) {
        out.status = 404;
        out.error = "Document " + std::to_string(id) + " not found.";
        return out;
    }
    if (deleteFile) {
        std::string err;
        if (!durable::removeFile(fileOf(*doc), err)) {
            out.status = 500;
            out.error = err;
            return out;
        }
    }
    _store.deleteDocument(id);
    _log.info(deleteFile ? "Deleted " + doc->name + " and its file" : "Removed " + doc->name + " from history");
    out.ok = true;
    out.doc = doc;
    documentsChanged("deleted", id, doc->name);
    return out;
}

Outcome DocumentPipeline::reprocess(int64_t id) {
    Outcome out;
    std::lock_guard lock(_ops);
    auto doc = _store.document(id);
    if (!doc) {
        out.status = 404;
        out.error = "Document " + std::to_string(id) + " not found.";
        return out;
    }
    fs::path file = fileOf(*doc);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        out.status = 410;
        out.error = "The file of " + doc->name + " is no longer in the archive.";
        return out;
    }
    Schema schema = _schemas.current();
    _log.info("Re-processing " + doc->name);
    Analysis a = analyse(file, schema, doc->originalName);
    DocumentRow row = *doc;
    row.metadata = a.metadata;
    row.documentType = paths::valueText(a.metadata.value("document_type", Json(nullptr)));
    row.status = a.confidence >= kThreshold ? "completed" : "pending_review";
    row.engine = a.engine;
    row.ocrUsed = a.ocrUsed;
    row.processedAt = localTimestamp();
    std::string folder = destinationFolder(a.metadata, a.confidence, schema);
    if (folder == doc->folder) {
        _store.updateDocument(row);
        out.doc = row;
    } else {
        FileOp op;
        op.op = "move";
        op.src = file;
        op.destFolder = paths::join(_paths.archiveRoot, folder);
        op.destName = doc->name;
        op.sha256 = doc->sha256;
        op.docId = doc->id;
        op.doc = row;
        auto res = _filer.run(op);
        if (!res.ok) {
            out.status = 500;
            out.error = "Could not move " + doc->name + ": " + res.error;
            _log.error(out.error);
            return out;
        }
        out.doc = res.doc;
    }
    indexPages(id, a.text);
    _log.info("Re-processed " + doc->name + " (status: " + out.doc->status + ") routed to " +
              std::string(record(*out.doc)["routed_path"]));
    out.ok = true;
    documentsChanged("reprocessed", id, doc->name);
    return out;
}

Outcome DocumentPipeline::undoLast(std::string& restoredPath, bool& toInbox,
                                   const std::function<void()>& pauseWatcher) {
    Outcome out;
    std::lock_guard lock(_ops);
    auto doc = _store.lastFiled();
    if (!doc) {
        out.status = 404;
        out.error = "Nothing to undo: no document has been routed yet.";
        return out;
    }
    fs::path file = fileOf(*doc);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        out.status = 410;
        out.error = "The last routed file (" + doc->name + ") is no longer in the archive.";
        return out;
    }
    FileOp op;
    op.src = file;
    op.sha256 = doc->sha256;
    op.docId = doc->id;
    toInbox = doc->lastFrom == "inbox";
    if (toInbox) {
        // Back into the inbox folder it came from; the record goes, the file is new again.
        fs::path inbox = _paths.resolve(_schemas.current().incomingDir);
        fs::path relFolder = paths::fromUtf8(doc->sourceRel).parent_path();
        fs::path folder = inbox;
        for (const auto& part : relFolder) {
            std::string s = paths::toUtf8(part);
            if (s.empty() || s == "." || s == "..") continue;
            folder /= paths::fromUtf8(paths::sanitizeSegment(s));
        }
        // Paused first, so the restored file is not taken again at once.
        if (pauseWatcher) pauseWatcher();
        op.op = "restore";
        op.destFolder = folder;
        op.destName = paths::safeFileName(doc->originalName);
    } else {
        if (doc->folder == paths::kManualReview) {
            out.status = 409;
            out.error = doc->name + " is already in the Triage Queue.";
            return out;
        }
        DocumentRow row = *doc;
        row.status = "pending_review";
        row.filedSeq.reset();
        op.op = "move";
        op.destFolder = _paths.manualReview;
        op.destName = doc->name;
        op.doc = row;
    }
    auto res = _filer.run(op);
    if (!res.ok) {
        out.status = 500;
        out.error = "Undo failed for " + doc->name + ": " + res.error;
        _log.error(out.error);
        return out;
    }
    restoredPath = paths::toUtf8(res.dest);
    _log.warn("Undo: restored " + doc->name + " to " + restoredPath);
    out.ok = true;
    out.doc = res.doc ? res.doc : doc;
    out.dest = res.dest;
    documentsChanged("undo", doc->id, doc->name);
    return out;
}

Json DocumentPipeline::preview(const fs::path& file, const std::string& displayName, const Schema& schema) {
    Json p = Json::object();
    p["filename"] = paths::toUtf8(file.filename());
    p["rel_path"] = displayName;
    try {
        Analysis a = analyse(file, schema, paths::toUtf8(file.filename()));
        std::string folder = destinationFolder(a.metadata, a.confidence, schema);
        fs::path destFolder = paths::join(_paths.archiveRoot, folder);
        std::string name = paths::uniqueName(destFolder, paths::safeFileName(paths::toUtf8(file.filename())));
        p["predicted_dest_path"] =
            std::string(paths::kArchiveFolder) + "/" + (folder.empty() ? "" : folder + "/") + name;
        p["confidence_score"] = a.confidence;
        p["is_manual_review"] = a.confidence < kThreshold;
        p["is_duplicate"] = a.duplicateOf.has_value();
        p["duplicate_of"] = a.duplicateOf ? Json(a.duplicateOf->originalName) : Json(nullptr);
        p["ocr_used"] = a.ocrUsed;
        p["metadata"] = a.metadata;
        if (!a.problem.empty()) p["error"] = a.problem + ": " + a.problemDetail;
    } catch (const std::exception& e) {
        p["predicted_dest_path"] = "";
        p["confidence_score"] = 0;
        p["is_manual_review"] = true;
        p["is_duplicate"] = false;
        p["ocr_used"] = false;
        p["error"] = e.what();
    }
    return p;
}
