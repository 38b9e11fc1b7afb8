/*
 * ReviewActions carries out what a person does to documents: approving or rejecting one waiting in
 * manual review, removing one, re-reading one, and undoing the last filing. Each action reads the
 * store and moves or deletes files while holding the shared operations lock. Slow work such as
 * model analysis, sender learning and page indexing runs outside that lock. documentsChanged is
 * called only after the lock is released. Moves go through moveOrUpdate, which hands a FileOp to
 * the filer, and deletions go through removeFiledFile, which keeps any file that no longer matches
 * what was filed.
 */
#include "pipeline/review_actions.h"

#include "pipeline/field_evidence.h"
#include "pipeline/path_safety.h"
#include "platform/durable_fs.h"
#include "platform/file_identity.h"
#include "util/hash.h"
#include "util/time_util.h"

namespace fs = std::filesystem;

namespace {

// Used for every name that does not resolve to a pending document, including names refused as not
// plain, so a caller gets the same answer for both.
Failure notPending(const std::string& fileName) {
    return {ErrorKind::NotFound, "No document named " + fileName + " is waiting in manual review."};
}

// A name that is no plain file name is no document's.
std::optional<DocumentRow> pendingNamed(Store& store, const std::string& fileName) {
    // Refused before the store is queried, so the lookup only ever sees names that pass
    // plainFileName.
    if (!paths::plainFileName(fileName)) return std::nullopt;
    return store.pendingByName(fileName);
}

} // namespace

Result<Filed> ReviewActions::moveOrUpdate(const DocumentRow& doc, DocumentRow row, const std::string& folder,
                                          const std::string& verb) {
    // Same folder means the file stays put: only the row is written, and the result carries no
    // destination.
    if (folder == doc.folder) {
        _p.store().updateDocument(row);
        return Filed{std::move(row), {}, {}, false};
    }
    // A real move: the filer takes the file into archiveRoot/folder under its current name, with
    // the row to store travelling in the op.
    FileOp op;
    op.op = "move";
    op.src = _p.records().fileOf(doc);
    op.destFolder = paths::join(_p.paths().archiveRoot, folder);
    op.destName = doc.name;
    op.sha256 = doc.sha256;
    op.docId = doc.id;
    op.doc = std::move(row);
    auto res = _p.filer().run(op);
    if (!res.ok) {
        const std::string error = "Could not " + verb + " " + doc.name + ": " + res.error;
        _p.log().error(error);
        return {ErrorKind::Failed, error};
    }
    // On success the filer's row and destination are returned, not the row that was passed in.
    return Filed{*res.doc, res.dest, {}, false};
}

// A missing file counts as done. A link, a non-file, or a file whose size, hash or identity
// differs from what was filed is kept, and Conflict is returned.
Result<> ReviewActions::removeFiledFile(const DocumentRow& doc) {
    const fs::path file = _p.records().fileOf(doc);
    std::error_code ec;
    auto st = fs::symlink_status(file, ec);
    if (ec || !fs::exists(st)) return Done{};
    std::string why;
    if (fs::is_symlink(st)) {
        why = "a link stands where the file was filed";
    } else if (!fs::is_regular_file(st)) {
        why = "it is not a file";
    } else {
        // Identity is taken before the size and hash checks and compared again after them, so a
        // file swapped in between is caught.
        auto before = fileIdentity(file);
        auto size = fs::file_size(file, ec);
        if (ec || static_cast<int64_t>(size) != doc.fileSize) {
            why = "its size is not the size it was filed with";
        } else if (doc.sha256.empty() || sha256File(file) != doc.sha256) {
            why = "its content is not the content that was filed";
        } else if (!before || fileIdentity(file) != before) {
            why = "it was replaced while it was being checked";
        }
    }
    // Callers return on this Conflict before deleteDocument, so the record survives along with the
    // file.
    if (!why.empty()) {
        const std::string detail = "Did not delete " + paths::toUtf8(file) + ": " + why + ". The file was kept.";
        _p.log().warn(detail);
        return {ErrorKind::Conflict, detail};
    }
    std::string err;
    if (!durable::removeFile(file, err)) return {ErrorKind::Failed, err};
    return Done{};
}

Result<Filed> ReviewActions::approve(const std::string& fileName, const Json& metadata) {
    Filed filed;
    Schema schema;
    std::vector<std::string> learnedBefore;
    {
        std::lock_guard lock(_p.operationsLock());
        auto doc = pendingNamed(_p.store(), fileName);
        if (!doc) return notPending(fileName);
        schema = _p.schemas().current();
        // The confidence of the normalised metadata decides both status and folder: at or above
        // kThreshold the document is completed, below it stays pending_review.
        Json m = DocumentPipeline::normaliseMetadata(metadata);
        int confidence = DocumentPipeline::confidenceOf(m);
        DocumentRow row = *doc;
        row.metadata = m;
        // A corrected field's source is the person, not the page.
        if (!doc->fieldSources.empty())
            row.fieldSources = dumpJson(
                field_evidence::sourcesAfterEdit(m, doc->metadata, Json::parse(doc->fieldSources, nullptr, false)));
        row.documentType = paths::valueText(m.value("document_type", Json(nullptr)));
        row.status = confidence >= DocumentPipeline::kThreshold ? "completed" : "pending_review";
        row.processedAt = localTimestamp();
        // A learned value the person changed is theirs now.
        row.learnedFields.clear();
        // A learned field stays learned only when the key is in both the old and new metadata with
        // an equal value. For example, if learned ["date","total"] and the person edits total,
        // only "date" is kept.
        for (const auto& key : doc->learnedFields)
            if (m.contains(key) && doc->metadata.contains(key) && m[key] == doc->metadata[key])
                row.learnedFields.push_back(key);
        std::string folder = _p.destinationFolder(m, confidence, schema);
        // Only a real move gets a new filed sequence and lastFrom "triage", which makes undoLast
        // send it back to the queue rather than the inbox.
        if (folder != doc->folder) {
            row.lastFrom = "triage";
            row.filedSeq = _p.store().nextFiledSeq();
        }
        // Still below the threshold: only the corrections are kept.
        auto moved = moveOrUpdate(*doc, std::move(row), folder, "route");
        // On failure nothing has been learned or announced, and the lock is released on return.
        if (!moved) return moved;
        filed = std::move(*moved);
        // Copied so learnFrom, running after the lock, still sees which fields were learned before
        // the edit.
        learnedBefore = doc->learnedFields;
        if (folder != doc->folder) {
            const std::string dest = DocumentRecords::routedPath(filed.doc);
            _p.log().info(fileName + " approved and routed to " + dest);
            _p.log().success("Successfully organized " + fileName + " -> " + dest);
        }
    }
    // What the person confirmed teaches the sender's profile; slow work, so outside the lock.
    _p.learnFrom(schema, SenderLearning::pagesOf(_p.store(), filed.doc.id), filed.doc, learnedBefore);
    // Announced only after learning finishes, outside the lock.
    _p.documentsChanged("approved", filed.doc.id, fileName);
    return filed;
}

// No lock is taken. A pending document whose file resolves outside archiveRoot is reported as not
// pending rather than handed out.
Result<fs::path> ReviewActions::pendingFile(const std::string& fileName) {
    auto doc = pendingNamed(_p.store(), fileName);
    if (!doc) return notPending(fileName);
    fs::path file = _p.records().fileOf(*doc);
    if (!paths::isInside(file, _p.paths().archiveRoot)) return notPending(fileName);
    return file;
}

// The file is checked and deleted first. The record is deleted only if that succeeded, so a
// Conflict leaves both in place.
Result<Filed> ReviewActions::reject(const std::string& fileName) {
    std::optional<DocumentRow> doc;
    {
        std::lock_guard lock(_p.operationsLock());
        doc = pendingNamed(_p.store(), fileName);
        if (!doc) return notPending(fileName);
        if (auto removed = removeFiledFile(*doc); !removed) return removed.failure();
        _p.store().deleteDocument(doc->id); // its page texts and embeddings go with it
        _p.log().warn("Rejected and deleted " + fileName + " from Manual_Review");
    }
    _p.documentsChanged("rejected", doc->id, fileName);
    return Filed{*doc, {}, {}, false};
}

// With deleteFile false only the history record goes, and the file stays on disk untouched.
Result<Filed> ReviewActions::remove(int64_t id, bool deleteFile) {
    std::optional<DocumentRow> doc;
    {
        std::lock_guard lock(_p.operationsLock());
        doc = _p.store().document(id);
        if (!doc) return Failure{ErrorKind::NotFound, "Document " + std::to_string(id) + " not found."};
        if (deleteFile) {
            if (auto removed = removeFiledFile(*doc); !removed) return removed.failure();
        }
        _p.store().deleteDocument(id);
        _p.log().info(deleteFile ? "Deleted " + doc->name + " and its file" : "Removed " + doc->name + " from history");
    }
    _p.documentsChanged("deleted", id, doc->name);
    return Filed{*doc, {}, {}, false};
}

Result<Filed> ReviewActions::reprocess(int64_t id) {
    // This first read has no lock; its row is used only to find the file and name it, and is
    // re-read once the analysis is done.
    auto doc = _p.store().document(id);
    if (!doc) return Failure{ErrorKind::NotFound, "Document " + std::to_string(id) + " not found."};
    fs::path file = _p.records().fileOf(*doc);
    std::error_code ec;
    if (!fs::exists(file, ec))
        return Failure{ErrorKind::Gone, "The file of " + doc->name + " is no longer in the archive."};
    Schema schema = _p.schemas().current();
    _p.log().info("Re-processing " + doc->name);
    // Read and asked to the model without the lock: approvals, deletes and filings go on.
    Analysis a = _p.analyse(file, schema, doc->originalName);
    Filed filed;
    {
        std::lock_guard lock(_p.operationsLock());
        // What happened to the document meanwhile decides: gone, or other content, and
        // this reading is stale.
        auto now = _p.store().document(id);
        if (!now) return Failure{ErrorKind::NotFound, doc->name + " was removed while it was re-processed."};
        // The analysis hash is that of the file as it was read. If it differs from the stored
        // hash, the row now describes other content.
        if (now->sha256 != a.sha256)
            return Failure{ErrorKind::Conflict, doc->name + " changed while it was re-processed; nothing was updated."};
        // Built from the re-read row, so changes made during the analysis survive apart from the
        // fields replaced below.
        DocumentRow row = *now;
        row.metadata = a.metadata;
        row.fieldSources = dumpJson(a.fieldSources);
        row.documentType = paths::valueText(a.metadata.value("document_type", Json(nullptr)));
        row.status = a.confidence >= DocumentPipeline::kThreshold ? "completed" : "pending_review";
        row.engine = a.engine;
        row.ocrUsed = a.ocrUsed;
        row.learnedFields = a.learnedFields;
        row.processedAt = localTimestamp();
        auto moved = moveOrUpdate(*now, std::move(row), _p.destinationFolder(a.metadata, a.confidence, schema), "move");
        if (!moved) return moved;
        filed = std::move(*moved);
    }
    // Page texts are replaced outside the lock, after the row has been committed.
    _p.indexPages(id, a.text);
    _p.log().info("Re-processed " + doc->name + " (status: " + filed.doc.status + ") routed to " +
                  DocumentRecords::routedPath(filed.doc));
    _p.documentsChanged("reprocessed", id, doc->name);
    return filed;
}

// toInbox is set before the filer runs, so even on a failed restore it tells which kind of undo
// was tried.
Result<Filed> ReviewActions::undoLast(bool& toInbox, const std::function<void()>& pauseWatcher) {
    Filed filed;
    std::optional<DocumentRow> doc;
    {
        std::lock_guard lock(_p.operationsLock());
        doc = _p.store().lastFiled();
        if (!doc) return Failure{ErrorKind::NotFound, "Nothing to undo: no document has been routed yet."};
        fs::path file = _p.records().fileOf(*doc);
        std::error_code ec;
        if (!fs::exists(file, ec))
            return Failure{ErrorKind::Gone, "The last routed file (" + doc->name + ") is no longer in the archive."};
        toInbox = doc->lastFrom == "inbox";
        if (toInbox) {
            // Back into the inbox folder it came from; the record goes, the file is new again.
            fs::path folder = _p.paths().resolve(_p.schemas().current().incomingDir);
            // The inbox subfolder is rebuilt from the directory parts of sourceRel, dropping
            // empty, "." and ".." parts and sanitising the rest. For example, "a/../b/x.pdf" gives
            // incoming/a/b.
            for (const auto& part : paths::fromUtf8(doc->sourceRel).parent_path()) {
                std::string s = paths::toUtf8(part);
                if (s.empty() || s == "." || s == "..") continue;
                folder /= paths::fromUtf8(paths::sanitizeSegment(s));
            }
            // Called before the restore so the watcher is paused when the file reappears in the
            // inbox.
            if (pauseWatcher) pauseWatcher();
            FileOp op;
            op.op = "restore";
            op.src = file;
            op.sha256 = doc->sha256;
            op.docId = doc->id;
            op.destFolder = folder;
            // Restored under its original name made safe, not under the name it was archived with.
            op.destName = paths::safeFileName(doc->originalName);
            auto res = _p.filer().run(op);
            if (!res.ok) {
                const std::string error = "Undo failed for " + doc->name + ": " + res.error;
                _p.log().error(error);
                return Failure{ErrorKind::Failed, error};
            }
            filed = Filed{*doc, res.dest, {}, false};
        } else {
            // Undoing a filing means going back to review; a document already there has nowhere to
            // return to.
            if (doc->folder == paths::kManualReview)
                return Failure{ErrorKind::Conflict, doc->name + " is already in the Triage Queue."};
            DocumentRow row = *doc;
            row.status = "pending_review";
            row.filedSeq.reset();
            auto moved = moveOrUpdate(*doc, std::move(row), paths::kManualReview, "undo the filing of");
            if (!moved) return moved;
            filed = std::move(*moved);
        }
        _p.log().warn("Undo: restored " + doc->name + " to " + paths::toUtf8(filed.dest));
    }
    // Only reached once the restore or move succeeded, outside the lock.
    _p.documentsChanged("undo", doc->id, doc->name);
    return filed;
}
