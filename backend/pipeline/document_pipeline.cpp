/*
 * Turns PDF files into filed archive documents. analyse reads the page text and runs the
 * configured extractor. When a model answered, it cross-checks that answer against the rule-based
 * reading, then applies learned sender profiles and scores confidence. fileAnalysed picks the
 * folder, Manual_Review below kThreshold, and hands a FileOp to the filer. Inbox files go straight
 * through fileFromInbox; uploads are staged by content hash, analysed for the user, then routed
 * with the user's metadata by routeUpload. The _ops mutex serialises every commit, and the
 * existence and duplicate checks are repeated under it. Indexing, learning and change notices run
 * after it is released. CommitOrder tickets let callers commit in the order the tickets were
 * taken.
 */
#include "pipeline/document_pipeline.h"

#include "pipeline/field_evidence.h"
#include "pipeline/heuristic_extractor.h"
#include "pipeline/path_safety.h"
#include "pipeline/problem_markers.h"
#include "platform/durable_fs.h"
#include "util/hash.h"
#include "util/time_util.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using problem_markers::isMarker;
using problem_markers::kCorruptedFile;
using problem_markers::kExtractionFailed;

} // namespace

// If weakly_canonical fails, the plain absolute path is used. Manual review lives inside the
// archive, while staging lives under the data folder, outside the archive.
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

// Relative folders are taken from the data folder. The normalising is textual only: "in/../inbox"
// becomes dataDir/inbox, and nothing is checked on disk.
fs::path DataPaths::resolve(const std::string& dir) const {
    fs::path p = paths::fromUtf8(dir);
    if (p.is_relative()) p = dataDir / p;
    return p.lexically_normal();
}

// The result is joined with "/" on every platform, so archiveRoot/A/B gives "A/B". The archive
// root itself gives an empty string, because its relative path "." is skipped.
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

// Checks the folder and its parent. A path that cannot be read counts as not a link. Callers
// refuse to delete or read staged files when this is true.
bool DataPaths::internalFolderLinked(const fs::path& staging) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(staging, ec)) ||
           fs::is_symlink(fs::symlink_status(staging.parent_path(), ec));
}

DocumentPipeline::DocumentPipeline(Store& store, SchemaStore& schemas, ExtractorSlot& extractors,
                                   PageTextExtractor& text, ActivityLog& log, EventHub& hub, DataPaths p)
    : _store(store), _schemas(schemas), _extractors(extractors), _text(text), _log(log), _hub(hub),
      _paths(std::move(p)), _records(store, _paths.archiveRoot),
      _filer(store, [this](const fs::path& f) { return _paths.archiveFolderOf(f); }), _senders(store), _changes(hub) {}

// Accepts a number or a numeric string. Missing keys, parse failures, other types, NaN and
// infinity all give 0. The value is floored and clamped: 87.9 gives 87, "120" gives 100, and -5
// gives 0.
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

// Every schema field starts as null. document_type, and the first other field in iteration order
// that is not one of the fixed keys, carry the problem marker, so it shows in a visible field. A
// confidence of 0 sends the file to manual review.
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

// Counts fields that have a source entry and a value that is neither null nor an empty string; 0
// and false count as found.
int DocumentPipeline::foundFields(const Analysis& a) {
    int n = 0;
    for (const auto& [key, _] : a.fieldSources.items()) {
        const Json& v = a.metadata.contains(key) ? a.metadata[key] : Json(nullptr);
        if (!v.is_null() && !(v.is_string() && v.get<std::string>().empty())) ++n;
    }
    return n;
}

Analysis DocumentPipeline::analyse(const fs::path& file, const Schema& schema, const std::string& displayName) {
    Analysis a;
    std::error_code ec;
    // On error file_size yields uintmax_t(-1), which becomes a size of -1.
    a.size = static_cast<int64_t>(fs::file_size(file, ec));
    // An unreadable file leaves sha256 empty. fileFromInbox treats that as a failure.
    a.sha256 = sha256File(file).value_or("");
    a.text = _text.extract(paths::toUtf8(file));
    a.ocrUsed = a.text.ocrUsed;
    // Without readable text the extractor is never called: the corrupted-file marker is used and
    // the engine is "none".
    if (a.text.status != PdfText::Status::Ok) {
        a.problem = kCorruptedFile;
        a.problemDetail = a.text.error;
        a.metadata = failureMetadata(schema, a.problem);
        a.engine = "none";
    } else {
        try {
            auto ex = _extractors.get()->extract(schema.fieldsToExtract, a.text.pages, displayName);
            // A model's answer is read against the rules' reading of the same pages, field by field.
            std::optional<Extraction> rules;
            // The rule-based reading is made only when the answer came from a model; otherwise
            // check gets a null pointer.
            if (field_evidence::fromModel(ex))
                rules = HeuristicExtractor().extract(schema.fieldsToExtract, a.text.pages, displayName);
            auto checked =
                field_evidence::check(schema.fieldsToExtract, ex, rules ? &*rules : nullptr, a.text.pages, kThreshold);
            a.engine = checked.engine;
            a.warnings = ex.warnings;
            a.warnings.insert(a.warnings.end(), checked.warnings.begin(), checked.warnings.end());
            a.fieldEngines = checked.fieldEngines;
            a.metadata = checked.metadata;
            a.fieldSources = checked.sources;
            // Sender profiles run after the check, so what was learned is applied to the checked
            // metadata and sources.
            applySenderProfile(a, schema);
            // A learned field was taken from what the user confirmed before, not from a place on the page.
            for (const auto& key : a.learnedFields) a.fieldSources[key] = {{"learned", true}};
        } catch (const std::exception& e) {
            a.problem = kExtractionFailed;
            a.problemDetail = e.what();
            a.metadata = failureMetadata(schema, a.problem);
        }
    }
    // Set after the failure metadata too, so the OCR flag survives a failed reading.
    if (a.ocrUsed) a.metadata["ocr_used"] = true;
    // One source member per field; a failed reading has none to give.
    for (const auto& [key, _] : a.metadata.items())
        if (key != "confidence_score" && key != "ocr_used" && !a.fieldSources.contains(key))
            a.fieldSources[key] = nullptr;
    a.confidence = confidenceOf(a.metadata);
    // This duplicate lookup is only a first answer; the filing paths ask again under _ops.
    if (!a.sha256.empty()) a.duplicateOf = _store.firstWithSha(a.sha256);
    return a;
}

void DocumentPipeline::applySenderProfile(Analysis& a, const Schema& schema) {
    try {
        // A clash of profiles only adds a warning here; whether fields were filled is left to what
        // apply returns.
        auto applied = _senders.apply(schema, a.text.pages, a.metadata, kThreshold, a.fieldSources);
        if (applied.clash)
            a.warnings.push_back("The marks of this document fit more than one learned sender (" + applied.clashNames +
                                 "); it waits for review");
        a.learnedFields = std::move(applied.fields);
        a.senderProfile = applied.profileId;
    } catch (const std::exception& e) {
        // The extraction stands without what was learned.
        a.warnings.push_back(std::string("Learned senders could not be read: ") + e.what());
    }
}

std::string DocumentPipeline::destinationFolder(const Json& metadata, int confidence, const Schema& schema) const {
    // Below the threshold the file always goes to Manual_Review. Otherwise markers are nulled, the
    // folder pattern is rendered from the remaining values, and the result passes through
    // reuseExistingFolders under the archive root.
    if (confidence < kThreshold) return paths::kManualReview;
    // A file that could not be read carries a marker in place of its values; approved
    // without corrections it is filed under "Unknown", never under a folder named after it.
    Json values = metadata;
    if (values.is_object())
        for (auto& [key, value] : values.items())
            if (value.is_string() && isMarker(value.get<std::string>())) value = nullptr;
    return paths::reuseExistingFolders(_paths.archiveRoot, paths::renderFolder(schema.folderStructure, values));
}

void DocumentPipeline::documentsChanged(const std::string& reason, std::optional<int64_t> id, const std::string& name) {
    _changes.changed(reason, id, name);
}

// Only pages with text are stored. Failures are logged as warnings and never thrown, so filing
// stays complete when indexing fails.
void DocumentPipeline::indexPages(int64_t docId, const PdfText& text) {
    std::vector<Store::StoredPage> pages;
    for (const auto& p : text.pages)
        if (!p.text.empty()) pages.push_back({p.page, p.text, p.ocr});
    try {
        _store.replacePages(docId, pages);
        if (_pagesIndexed) _pagesIndexed(docId, text);
        // Deleted while its pages were being indexed: the delete may have run before the
        // entries were written, so they go now.
        if (!_store.document(docId)) _store.deleteDocument(docId);
    } catch (const std::exception& e) {
        _log.warn(std::string("Could not index page text: ") + e.what());
    }
}

namespace {
constexpr const char* kPagesCheckedThrough = "pages_checked_through";
} // namespace

// Resumes after the last id recorded. A missing or unparsable setting gives 0, so the search
// starts from the beginning.
std::vector<int64_t> DocumentPipeline::documentsWithoutPageText() {
    int64_t after = 0;
    try {
        after = std::stoll(_store.setting(kPagesCheckedThrough).value_or("0"));
    } catch (const std::exception&) {
    }
    return _store.documentsWithoutPages(after);
}

// through becomes the last id visited, including missing rows and unreadable files, so those are
// not tried again on the next run. The count covers only documents that gave at least one page
// with text.
int DocumentPipeline::indexPageText(const std::vector<int64_t>& ids, const std::function<bool()>& stopping) {
    int indexed = 0;
    std::optional<int64_t> through;
    for (int64_t id : ids) {
        if (stopping()) break;
        through = id;
        auto row = _store.document(id);
        if (!row) continue;
        PdfText text = _text.extract(paths::toUtf8(fileOf(*row)));
        if (text.status != PdfText::Status::Ok) continue;
        indexPages(id, text);
        if (std::any_of(text.pages.begin(), text.pages.end(), [](const auto& p) { return !p.text.empty(); })) ++indexed;
    }
    if (through) _store.setSetting(kPagesCheckedThrough, std::to_string(*through));
    if (indexed > 0)
        _log.info("Indexed the page text of " + std::to_string(indexed) + " document(s) that had none in search");
    return indexed;
}

// Tickets rise by one from _next, and each stays in _open until it is released.
uint64_t CommitOrder::take() {
    std::lock_guard lock(_mu);
    _open.insert(_next);
    return _next++;
}

// Returns once every earlier ticket is released, that is, once the smallest open ticket is this
// one or later. With {3,5} open, ticket 5 waits until 3 is released. A ticket that is never
// released blocks every later one.
void CommitOrder::wait(uint64_t ticket) {
    std::unique_lock lock(_mu);
    _cv.wait(lock, [&] { return _open.empty() || *_open.begin() >= ticket; });
}

// The erase happens under the lock and the notify after it.
void CommitOrder::release(uint64_t ticket) {
    {
        std::lock_guard lock(_mu);
        _open.erase(ticket);
    }
    _cv.notify_all();
}

// Builds the database row and the FileOp from the analysis, then lets the filer copy the file and
// record it in one step. Status is "completed" at or above kThreshold and "pending_review" below
// it. A filer failure returns Failed, and nothing about the sender is noted.
Result<Filed> DocumentPipeline::fileAnalysed(const fs::path& src, const std::string& originalName, Analysis& a,
                                             const Schema& schema, const std::string& sourceKind,
                                             const std::string& rel, bool deleteSource) {
    std::string folder = destinationFolder(a.metadata, a.confidence, schema);
    DocumentRow row;
    row.originalName = originalName;
    row.status = a.confidence >= kThreshold ? "completed" : "pending_review";
    row.metadata = a.metadata;
    row.fieldSources = dumpJson(a.fieldSources);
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
    // A fresh filed sequence number is taken for every attempt.
    row.filedSeq = _store.nextFiledSeq();
    row.learnedFields = a.learnedFields;

    FileOp op;
    op.op = "file";
    op.src = src;
    op.destFolder = paths::join(_paths.archiveRoot, folder);
    op.destName = paths::safeFileName(originalName);
    op.sha256 = a.sha256;
    op.doc = row;
    op.deleteSource = deleteSource;
    // Only inbox files carry the resolved incoming folder as followWithin.
    if (sourceKind == "inbox") op.followWithin = _paths.resolve(schema.incomingDir);
    auto res = _filer.run(op);
    if (!res.ok) return {ErrorKind::Failed, "Could not file " + originalName + ": " + res.error};
    if (a.senderProfile) {
        try {
            _store.noteSenderDocument(*a.senderProfile, res.docId);
        } catch (const std::exception&) {
            // forgotten meanwhile
        }
    }
    return Filed{*res.doc, res.dest, res.sourceKept, res.sourceChanged};
}

// A path is skipped only while its current content hashes to the remembered value. Once the
// content differs, the memory is dropped and the file counts as new.
bool DocumentPipeline::isKeptOriginal(const fs::path& file) {
    const std::string key = paths::toUtf8(file);
    auto kept = _store.keptOriginal(key);
    if (!kept) return false;
    if (sha256File(file) == kept) return true;
    // New content under the same name is a new document.
    _store.forgetKeptOriginal(key);
    return false;
}

// The slow analysis runs outside every lock. Only the final existence check, the duplicate check
// and the commit run under _ops.
Result<Filed> DocumentPipeline::fileFromInbox(const fs::path& file, const std::string& rel, CommitTurn* turn) {
    const std::string name = paths::toUtf8(file.filename());
    Schema schema = _schemas.current();
    _log.info("Processing " + rel);
    Analysis a = analyse(file, schema, name);
    // An empty hash means the file could not be read at all, so nothing is filed.
    if (a.sha256.empty()) {
        const std::string error = "Could not read " + rel;
        _log.error(error);
        return {ErrorKind::Failed, error};
    }
    for (const auto& w : a.warnings) _log.warn(w);
    if (!a.problem.empty()) {
        _log.warn(name + " could not be read (" + a.problemDetail + "); routed to Manual_Review as " + a.problem);
    } else {
        _log.ai("Extracted " + std::to_string(foundFields(a)) + " of " + std::to_string(a.fieldSources.size()) +
                " fields from " + name + " (" + a.engine + ", confidence " + std::to_string(a.confidence) + "%)" +
                (a.ocrUsed ? " with OCR" : ""));
        if (!a.fieldEngines.empty()) _log.ai("Fields of " + name + ": " + a.fieldEngines);
    }
    if (!a.learnedFields.empty())
        _log.ai("Recognised a learned sender on " + name + ": " + std::to_string(a.learnedFields.size()) +
                " field(s) filled from what was confirmed before");
    // Waiting for the turn before taking _ops makes commits follow ticket order. The turn is
    // released after _ops is released, on every path including Gone and failure.
    if (turn) turn->wait();
    auto out = [&]() -> Result<Filed> {
        std::lock_guard lock(_ops);
        std::error_code ec;
        // Taken away while it was read (perhaps filed already under another name).
        if (!fs::exists(file, ec)) return {ErrorKind::Gone, rel + " left the monitored folder before it was filed"};
        // Asked again under the lock: a copy of the same content may have been filed
        // while this one was read.
        a.duplicateOf = _store.firstWithSha(a.sha256);
        return fileAnalysed(file, name, a, schema, "inbox", rel, true);
    }();
    if (turn) turn->release();
    // A file that vanished is expected rather than an error, so it is logged at info level only.
    if (out.kind() == ErrorKind::Gone) {
        _log.info(out.detail());
        return out;
    }
    // Reports the duplicate found under the lock, not the one from analysis.
    if (a.duplicateOf)
        _log.warn(name + " is a duplicate of " + a.duplicateOf->originalName + "; filed as a numbered copy");
    if (!out) {
        _log.error(out.detail());
        return out;
    }
    // Pages are indexed only after a successful commit and outside _ops.
    indexPages(out->doc.id, a.text);
    const std::string destRel = DocumentRecords::routedPath(out->doc);
    if (out->doc.status == "completed") {
        _log.info(name + " routed to " + destRel);
    } else {
        _log.warn(name + " routed to Manual_Review (confidence " + std::to_string(a.confidence) + "% < 75%)");
    }
    _log.success("Successfully organized " + name + " -> " + destRel);
    if (!out->sourceKept.empty())
        _log.warn("The original " + rel + " could not be removed from the monitored folder (" + out->sourceKept +
                  "); it will not be filed again while it is unchanged");
    if (out->sourceChanged)
        _log.warn(rel + " changed after it was copied; the new version stays in the monitored folder");
    documentsChanged("filed", out->doc.id, name);
    return out;
}

// Wraps raw bytes in an IncomingUpload under the staging folder and uses the streaming overload
// below.
Result<Json> DocumentPipeline::stageUpload(const std::string& fileName, const std::string& bytes) {
    IncomingUpload upload(_paths.staging);
    upload.append(bytes.data(), bytes.size());
    return stageUpload(fileName, upload);
}

// Checks run in order: write error, empty upload, PDF signature, then finishing the write. Staged
// files are named by their content hash, so identical uploads share one copy.
Result<Json> DocumentPipeline::stageUpload(const std::string& fileName, IncomingUpload& upload) {
    if (!upload.error().empty()) return {ErrorKind::Failed, "Could not stage the upload: " + upload.error()};
    if (upload.size() == 0) return {ErrorKind::Invalid, "The uploaded file is empty."};
    if (!upload.looksLikePdf()) return {ErrorKind::Invalid, "The uploaded file is not a PDF."};
    if (!upload.finish()) return {ErrorKind::Failed, "Could not stage the upload: " + upload.error()};
    // Old uploads are expired before the new one is staged.
    expireStagedUploads();
    std::string name = paths::safeFileName(fileName.empty() ? "upload.pdf" : fileName);
    std::string sha = upload.sha256();
    std::error_code ec;
    fs::path staged = _paths.staging / (sha + ".pdf");
    if (!fs::exists(staged, ec)) {
        std::string err;
        // A failed publish still succeeds if the file exists afterwards, for example when a
        // simultaneous upload of the same content published it first.
        if (!durable::publishNoReplace(upload.file(), staged, err) && !fs::exists(staged, ec))
            return {ErrorKind::Failed, "Could not stage the upload: " + err};
    }
    Schema schema = _schemas.current();
    Analysis a = analyse(staged, schema, name);
    Json extraction = Json::object();
    extraction["metadata"] = a.metadata;
    extraction["field_sources"] = a.fieldSources;
    // The stored extraction lets routeUpload tell later user edits apart from what was extracted.
    _store.addUpload({0, sha, name, paths::toUtf8(staged), dumpJson(extraction)});
    if (!a.problem.empty()) _log.warn("Uploaded " + name + " could not be read (" + a.problemDetail + ")");
    else
        _log.ai("Extracted fields from uploaded " + name + " (" + a.engine + ", confidence " +
                std::to_string(a.confidence) + "%)");
    Json response = Json::object();
    response["filename"] = name;
    response["metadata"] = a.metadata;
    response["field_sources"] = a.fieldSources;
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
    response["learned_fields"] = a.learnedFields;
    if (!a.problem.empty()) response["warning"] = a.problem + ": " + a.problemDetail;
    return response;
}

// Runs under _ops so it never removes a copy that is being filed. It refuses to act while the
// staging folder or its parent is a link. gone counts only the rows expired in the first pass.
int DocumentPipeline::expireStagedUploads(int hours) {
    std::lock_guard lock(_ops);
    int gone = 0;
    std::error_code ec;
    if (DataPaths::internalFolderLinked(_paths.staging)) {
        _log.warn("The upload folder " + paths::toUtf8(_paths.staging) +
                  " is reached through a link; nothing is deleted there");
        return 0;
    }
    for (const auto& u : _store.uploadsOlderThan(hours)) {
        _store.removeUpload(u.id);
        // The staged copy is removed only when no other upload row shares its hash.
        if (_store.uploadsWithSha(u.sha256) == 0) fs::remove(paths::fromUtf8(u.stagedPath), ec);
        ++gone;
    }
    // Rows whose staged copy is gone (routed, and the process ended before the row went).
    for (const auto& u : _store.uploadsOlderThan(0))
        if (!fs::exists(paths::fromUtf8(u.stagedPath), ec)) _store.removeUpload(u.id);
    // Copies left without a row (a crash between staging and recording it).
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(hours);
    // Errors while listing end the loop, and errors on a single entry skip that entry. Only
    // regular files older than the cutoff are considered.
    for (fs::directory_iterator it(_paths.staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec) || it->last_write_time(fec) > cutoff || fec) continue;
        std::string sha = paths::toUtf8(it->path().stem());
        // A leading dot is dropped from the file stem before the hash lookup.
        if (!sha.empty() && sha[0] == '.') sha.erase(0, 1);
        if (_store.uploadsWithSha(sha) == 0) fs::remove(it->path(), fec);
    }
    if (gone > 0) _log.info("Forgot " + std::to_string(gone) + " uploaded file(s) that were never routed");
    return gone;
}

// Keeps every key as given and replaces confidence_score with the integer from confidenceOf, so
// "91.6" becomes 91.
Json DocumentPipeline::normaliseMetadata(const Json& in) {
    Json m = Json::object();
    for (const auto& [k, v] : in.items()) m[k] = v;
    m["confidence_score"] = confidenceOf(in);
    return m;
}

// Files a staged upload with metadata supplied by the user. The upload is found by its safe file
// name. The sources reflect the user's edits, the engine is "manual", and the text is read again
// for indexing and learning. The upload row is removed only after filing succeeds.
Result<Filed> DocumentPipeline::routeUpload(const std::string& fileName, const Json& metadata) {
    const std::string key = paths::safeFileName(fileName);
    auto upload = _store.uploadNamed(key);
    if (!upload)
        return {ErrorKind::NotFound,
                "No uploaded file named " + fileName + " is waiting to be routed. Extract it first."};
    fs::path staged = paths::fromUtf8(upload->stagedPath);
    if (DataPaths::internalFolderLinked(staged.parent_path()))
        return {ErrorKind::Failed,
                "The upload folder is reached through a link; " + fileName + " is not taken from it. Upload it again."};
    Schema schema = _schemas.current();
    Analysis a;
    a.sha256 = upload->sha256;
    a.metadata = normaliseMetadata(metadata);
    // What the person changed since extraction has no place on the page: they are its source.
    const Json stagedAs = Json::parse(upload->extraction.empty() ? "{}" : upload->extraction, nullptr, false);
    a.fieldSources =
        field_evidence::sourcesAfterEdit(a.metadata, stagedAs.is_object() ? stagedAs.value("metadata", Json()) : Json(),
                                         stagedAs.is_object() ? stagedAs.value("field_sources", Json()) : Json());
    a.confidence = confidenceOf(a.metadata);
    a.engine = "manual";
    // ocr_used counts only when it is the boolean true.
    a.ocrUsed = a.metadata.value("ocr_used", false) == true;
    a.text = _text.extract(upload->stagedPath);
    auto out = [&]() -> Result<Filed> {
        std::lock_guard lock(_ops);
        // Routed by another request meanwhile (the same upload sent twice at once).
        auto still = _store.uploadNamed(key);
        // A changed id means the name now belongs to a newer upload, and that is treated the same
        // as already routed.
        if (!still || still->id != upload->id)
            return {ErrorKind::NotFound,
                    "No uploaded file named " + fileName + " is waiting to be routed: it was routed."};
        std::error_code ec;
        if (!fs::exists(staged, ec)) {
            // A missing staged copy also removes its row, so the name stops being offered.
            _store.removeUpload(upload->id);
            return {ErrorKind::Gone, "The staged copy of " + fileName + " is gone. Upload it again."};
        }
        a.size = static_cast<int64_t>(fs::file_size(staged, ec));
        a.duplicateOf = _store.firstWithSha(a.sha256);
        // The staged copy is shared by uploads of the same content under other names.
        bool lastUser = _store.uploadsWithSha(a.sha256) <= 1;
        auto filed = fileAnalysed(staged, upload->originalName, a, schema, "upload", "", lastUser);
        if (filed) _store.removeUpload(upload->id);
        return filed;
    }();
    if (!out) {
        _log.error(out.detail());
        return out;
    }
    // Learning reads the pages again and writes profiles: outside the operations lock.
    learnFrom(schema, a.text.pages, out->doc, {});
    indexPages(out->doc.id, a.text);
    const std::string destRel = DocumentRecords::routedPath(out->doc);
    _log.info(out->doc.originalName + " routed to " + destRel);
    _log.success("Successfully organized " + out->doc.originalName + " -> " + destRel);
    documentsChanged("routed", out->doc.id, out->doc.originalName);
    return out;
}

// _learning allows only one learning pass at a time. A failure only logs a warning, because the
// document is already filed.
void DocumentPipeline::learnFrom(const Schema& schema, const std::vector<PageText>& pages, const DocumentRow& doc,
                                 const std::vector<std::string>& learnedBefore) {
    std::lock_guard lock(_learning);
    try {
        _senders.learn(schema, pages, doc.metadata, doc.id, learnedBefore);
    } catch (const std::exception& e) {
        _log.warn("Could not learn the sender of " + doc.name + ": " + e.what());
    }
}

// Does a dry run without filing anything. uniqueName predicts the numbered name a clash would get.
// Any exception becomes an error answer that is marked for manual review, with an empty
// destination.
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
