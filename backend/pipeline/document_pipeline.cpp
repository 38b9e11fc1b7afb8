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
      _paths(std::move(p)), _records(store, _paths.archiveRoot),
      _filer(store, [this](const fs::path& f) { return _paths.archiveFolderOf(f); }), _changes(hub) {}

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

void DocumentPipeline::documentsChanged(const std::string& reason, std::optional<int64_t> id,
                                        const std::string& name) {
    _changes.changed(reason, id, name);
}

void DocumentPipeline::indexPages(int64_t docId, const PdfText& text) {
    std::vector<Store::StoredPage> pages;
    for (const auto& p : text.pages)
        if (!p.text.empty()) pages.push_back({p.page, p.text, p.ocr});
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
    if (!res.ok) return Outcome::failure(ErrorKind::Failed, "Could not file " + originalName + ": " + res.error);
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
    const std::string destRel = DocumentRecords::routedPath(*out.doc);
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
    IncomingUpload upload(_paths.staging);
    upload.append(bytes.data(), bytes.size());
    return stageUpload(fileName, upload, response);
}

Outcome DocumentPipeline::stageUpload(const std::string& fileName, IncomingUpload& upload, Json& response) {
    Outcome out;
    if (!upload.error().empty())
        return Outcome::failure(ErrorKind::Failed, "Could not stage the upload: " + upload.error());
    if (upload.size() == 0) return Outcome::failure(ErrorKind::Invalid, "The uploaded file is empty.");
    if (!upload.looksLikePdf()) return Outcome::failure(ErrorKind::Invalid, "The uploaded file is not a PDF.");
    if (!upload.finish()) return Outcome::failure(ErrorKind::Failed, "Could not stage the upload: " + upload.error());
    expireStagedUploads();
    std::string name = paths::safeFileName(fileName.empty() ? "upload.pdf" : fileName);
    std::string sha = upload.sha256();
    std::error_code ec;
    fs::path staged = _paths.staging / (sha + ".pdf");
    if (!fs::exists(staged, ec)) {
        std::string err;
        if (!durable::publishNoReplace(upload.file(), staged, err) && !fs::exists(staged, ec))
            return Outcome::failure(ErrorKind::Failed, "Could not stage the upload: " + err);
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
        d["routed_path"] = DocumentRecords::routedPath(*a.duplicateOf);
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

Json DocumentPipeline::normaliseMetadata(const Json& in) {
    Json m = Json::object();
    for (const auto& [k, v] : in.items()) m[k] = v;
    m["confidence_score"] = confidenceOf(in);
    return m;
}

Outcome DocumentPipeline::routeUpload(const std::string& fileName, const Json& metadata) {
    Outcome out;
    auto upload = _store.uploadNamed(paths::safeFileName(fileName));
    if (!upload)
        return Outcome::failure(ErrorKind::NotFound,
                                "No uploaded file named " + fileName + " is waiting to be routed. Extract it first.");
    fs::path staged = paths::fromUtf8(upload->stagedPath);
    std::error_code ec;
    if (!fs::exists(staged, ec)) {
        _store.removeUpload(upload->id);
        return Outcome::failure(ErrorKind::Gone, "The staged copy of " + fileName + " is gone. Upload it again.");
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
    const std::string destRel = DocumentRecords::routedPath(*out.doc);
    _log.info(out.doc->originalName + " routed to " + destRel);
    _log.success("Successfully organized " + out.doc->originalName + " -> " + destRel);
    documentsChanged("routed", out.doc->id, out.doc->originalName);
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
        p["predicted_dest_path"] = DocumentRecords::routedPath(folder, name);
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
