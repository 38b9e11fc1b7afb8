/*
 * Holds the archive database: documents, the filing journal, page texts and their sources, logs,
 * settings, the schema, uploads and kept originals. Store keeps two connections to one file. _w,
 * guarded by _wmu, takes every write, runs the migrations and also serves the journal reads. _r,
 * guarded by _rmu and opened query-only after migrating, serves the other reads. Document rows
 * pass through kDocColumns, readDocument and bindDocument in one fixed column order shared by the
 * insert and update SQL. Each document write raises _docRevision. A filing step is recorded with
 * addJournal, applied to the documents with commitJournal and cleared with finishJournal.
 */
#include "store/store.h"

#include "store/page_rows.h"

namespace {

// Raises the documents revision when a write leaves, whether it committed or threw, so
// cached listings are rebuilt.
struct RevisionBump {
    // Refers to Store's counter, so a guard must not outlive its Store.
    std::atomic<uint64_t>& revision;
    // Runs on a normal return and while an exception unwinds, so a failed write also marks
    // listings as stale.
    ~RevisionBump() { ++revision; }
};

// readDocument reads these by position: 0 is id, 4 is metadata, 14 is duplicate_of and 18 is
// learned_fields. A new column must go at the same position here and in readDocument.
const char* kDocColumns =
    "id, name, original_name, status, metadata, document_type, folder, sha256, file_size, source_kind, "
    "source_rel, last_from, ocr_used, engine, duplicate_of, processed_at, filed_seq, field_sources, learned_fields";

// When parseMetadata is false, column 4 stays as raw text in metadataText, sparing a JSON parse
// for each row of a listing.
DocumentRow readDocument(Statement& s, bool parseMetadata = true) {
    DocumentRow r;
    r.id = s.integer(0);
    r.name = s.text(1);
    r.originalName = s.text(2);
    r.status = s.text(3);
    if (parseMetadata) {
        // Metadata that is not a JSON object, including text that fails to parse, becomes an empty
        // object.
        r.metadata = Json::parse(s.text(4), nullptr, false);
        if (!r.metadata.is_object()) r.metadata = Json::object();
    } else {
        r.metadataText = s.text(4);
    }
    r.documentType = s.text(5);
    r.folder = s.text(6);
    r.sha256 = s.text(7);
    r.fileSize = s.integer(8);
    r.sourceKind = s.text(9);
    r.sourceRel = s.text(10);
    r.lastFrom = s.text(11);
    r.ocrUsed = s.integer(12) != 0;
    r.engine = s.text(13);
    // NULL duplicate_of and filed_seq stay empty optionals. A NULL field_sources below leaves the
    // string empty.
    if (!s.isNull(14)) r.duplicateOf = s.integer(14);
    r.processedAt = s.text(15);
    if (!s.isNull(16)) r.filedSeq = s.integer(16);
    if (!s.isNull(17)) r.fieldSources = s.text(17);
    // A learned_fields value that is not an array is ignored, and entries inside it that are not
    // strings are skipped.
    Json learned = Json::parse(s.text(18), nullptr, false);
    if (learned.is_array())
        for (const auto& k : learned)
            if (k.is_string()) r.learnedFields.push_back(k.get<std::string>());
    return r;
}

// Binds the 18 document fields from parameter `first` onward, in the order of kInsertDoc and
// kUpdateDoc. With first = 1, name is ?1 and learned_fields is ?18, which leaves ?19 for the id of
// an update.
void bindDocument(Statement& s, const DocumentRow& r, int first) {
    s.bind(first, r.name)
        .bind(first + 1, r.originalName)
        .bind(first + 2, r.status)
        .bind(first + 3, dumpJson(r.metadata))
        .bind(first + 4, r.documentType)
        .bind(first + 5, r.folder)
        .bind(first + 6, r.sha256)
        .bind(first + 7, r.fileSize)
        .bind(first + 8, r.sourceKind)
        .bind(first + 9, r.sourceRel)
        .bind(first + 10, r.lastFrom)
        .bind(first + 11, r.ocrUsed ? 1 : 0)
        .bind(first + 12, r.engine);
    if (r.duplicateOf) s.bind(first + 13, *r.duplicateOf);
    else s.bindNull(first + 13);
    s.bind(first + 14, r.processedAt);
    if (r.filedSeq) s.bind(first + 15, *r.filedSeq);
    else s.bindNull(first + 15);
    // An empty field_sources is stored as NULL, like rows filed before the column existed.
    // readDocument turns NULL back into an empty string.
    if (r.fieldSources.empty()) s.bindNull(first + 16);
    else s.bind(first + 16, r.fieldSources);
    s.bind(first + 17, dumpJson(Json(r.learnedFields)));
}

// The id is left out, so AUTOINCREMENT assigns it.
const char* kInsertDoc =
    "INSERT INTO documents (name, original_name, status, metadata, document_type, folder, sha256, "
    "file_size, source_kind, source_rel, last_from, ocr_used, engine, duplicate_of, processed_at, filed_seq, "
    "field_sources, learned_fields) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)";
// The same 18 parameters as the insert, with the row's id as ?19.
const char* kUpdateDoc =
    "UPDATE documents SET name=?1, original_name=?2, status=?3, metadata=?4, document_type=?5, folder=?6, "
    "sha256=?7, file_size=?8, source_kind=?9, source_rel=?10, last_from=?11, ocr_used=?12, engine=?13, "
    "duplicate_of=?14, processed_at=?15, filed_seq=?16, field_sources=?17, learned_fields=?18 WHERE id=?19";

// Each step brings the database one version further; `user_version` records where it is.
const char* kMigrations[] = {
    R"(CREATE TABLE documents (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL, original_name TEXT NOT NULL, status TEXT NOT NULL,
        metadata TEXT NOT NULL, document_type TEXT NOT NULL DEFAULT '',
        folder TEXT NOT NULL, sha256 TEXT NOT NULL, file_size INTEGER NOT NULL DEFAULT 0,
        source_kind TEXT NOT NULL, source_rel TEXT NOT NULL DEFAULT '', last_from TEXT NOT NULL DEFAULT '',
        ocr_used INTEGER NOT NULL DEFAULT 0, engine TEXT NOT NULL DEFAULT '',
        duplicate_of INTEGER, processed_at TEXT NOT NULL, filed_seq INTEGER);
    CREATE INDEX documents_sha ON documents(sha256);
    CREATE INDEX documents_folder ON documents(folder, name);
    CREATE INDEX documents_status ON documents(status, name);
    CREATE INDEX documents_seq ON documents(filed_seq);
    CREATE TABLE journal (
        id INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL, src TEXT NOT NULL, dest TEXT NOT NULL,
        tmp TEXT NOT NULL, sha256 TEXT NOT NULL, state TEXT NOT NULL, doc_id INTEGER, doc_json TEXT,
        delete_source INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE schema (id INTEGER PRIMARY KEY CHECK (id = 1), body TEXT NOT NULL,
        updated_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, type TEXT NOT NULL,
        message TEXT NOT NULL);
    CREATE TABLE feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, os TEXT NOT NULL,
        route TEXT NOT NULL, telemetry TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE uploads (id INTEGER PRIMARY KEY AUTOINCREMENT, sha256 TEXT NOT NULL,
        original_name TEXT NOT NULL, staged_path TEXT NOT NULL,
        created_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE INDEX uploads_name ON uploads(original_name);
    CREATE VIRTUAL TABLE pages USING fts5(doc_id UNINDEXED, page UNINDEXED, text);)",
    // The category counts of GET /api/metrics without reading every row.
    "CREATE INDEX documents_type ON documents(document_type);",
    // Originals filed but not deletable (a read-only share): never filed again while unchanged.
    R"(CREATE TABLE kept_originals (path TEXT PRIMARY KEY, sha256 TEXT NOT NULL,
        kept_at TEXT NOT NULL DEFAULT (datetime('now')));
    CREATE INDEX uploads_created ON uploads(created_at);)",
    // Search: page texts stemmed (so "invoices" finds "invoice"), the number of pages holding
    // each term (to tell telling words from common ones), page embeddings and the citation
    // data of documents indexed on their own. Tables an earlier search index made for itself
    // go (their embeddings were never written, see the page-table fault it had).
    R"(CREATE VIRTUAL TABLE pages_stemmed USING fts5(doc_id UNINDEXED, page UNINDEXED, text,
        tokenize = 'porter unicode61 remove_diacritics 2');
    INSERT INTO pages_stemmed (rowid, doc_id, page, text) SELECT rowid, doc_id, page, text FROM pages;
    DROP TABLE pages;
    ALTER TABLE pages_stemmed RENAME TO pages;
    CREATE VIRTUAL TABLE pages_terms USING fts5vocab(pages, 'row');
    DROP TABLE IF EXISTS search_pages;
    DROP TABLE IF EXISTS search_vectors;
    DROP TABLE IF EXISTS search_documents;
    CREATE TABLE page_vectors (doc_id INTEGER NOT NULL, page INTEGER NOT NULL, model TEXT NOT NULL,
        vec BLOB NOT NULL, PRIMARY KEY (doc_id, page, model));
    CREATE TABLE search_documents (doc_id INTEGER PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL,
        metadata TEXT NOT NULL);)",
    // Where each field's value is on the page; rows filed before have none. Staged uploads
    // keep their extraction so that routing can tell edited fields.
    R"(ALTER TABLE documents ADD COLUMN field_sources TEXT;
    ALTER TABLE uploads ADD COLUMN extraction TEXT;)",
    // Sender profiles learned from what the user confirmed, the documents each one learned
    // from or filled, and which fields of a document came from a profile.
    R"(CREATE TABLE sender_profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
        document_type TEXT NOT NULL DEFAULT '', marks TEXT NOT NULL, fields TEXT NOT NULL,
        confirmed INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, last_used TEXT NOT NULL);
    CREATE TABLE sender_documents (
        profile_id INTEGER NOT NULL REFERENCES sender_profiles(id) ON DELETE CASCADE,
        doc_id INTEGER NOT NULL, PRIMARY KEY (profile_id, doc_id));
    ALTER TABLE documents ADD COLUMN learned_fields TEXT NOT NULL DEFAULT '[]';)",
    // Which pages OCR read (the rest came from the text layer).
    R"(CREATE TABLE page_sources (doc_id INTEGER NOT NULL, page INTEGER NOT NULL, ocr INTEGER NOT NULL,
        PRIMARY KEY (doc_id, page));)",
};

// A document's page texts, embeddings and citation copy go with its row.
void forgetSearchEntries(SqliteConnection& db, int64_t id) {
    // Runs inside the caller's transaction, so the row and its search entries are removed together
    // or not at all.
    db.prepare("DELETE FROM pages WHERE doc_id=?1").bind(1, id).run();
    db.prepare("DELETE FROM page_sources WHERE doc_id=?1").bind(1, id).run();
    db.prepare("DELETE FROM page_vectors WHERE doc_id=?1").bind(1, id).run();
    db.prepare("DELETE FROM search_documents WHERE doc_id=?1").bind(1, id).run();
}

} // namespace

// documentRowFromJson reads this layout back, as commitJournal does with a journal entry's
// doc_json.
Json documentRowToJson(const DocumentRow& r) {
    Json j = Json::object();
    j["id"] = r.id;
    j["name"] = r.name;
    j["original_name"] = r.originalName;
    j["status"] = r.status;
    j["metadata"] = r.metadata;
    j["document_type"] = r.documentType;
    j["folder"] = r.folder;
    j["sha256"] = r.sha256;
    j["file_size"] = r.fileSize;
    j["source_kind"] = r.sourceKind;
    j["source_rel"] = r.sourceRel;
    j["last_from"] = r.lastFrom;
    j["ocr_used"] = r.ocrUsed;
    j["engine"] = r.engine;
    // Empty optionals become JSON null. documentRowFromJson treats null as unset.
    j["duplicate_of"] = r.duplicateOf ? Json(*r.duplicateOf) : Json(nullptr);
    j["processed_at"] = r.processedAt;
    j["filed_seq"] = r.filedSeq ? Json(*r.filedSeq) : Json(nullptr);
    j["field_sources"] = r.fieldSources;
    j["learned_fields"] = r.learnedFields;
    return j;
}

DocumentRow documentRowFromJson(const Json& j) {
    DocumentRow r;
    // A missing key takes its default: 0 for numbers, empty strings, false for ocr_used and an
    // empty object for metadata.
    r.id = j.value("id", int64_t{0});
    r.name = j.value("name", "");
    r.originalName = j.value("original_name", "");
    r.status = j.value("status", "");
    r.metadata = j.value("metadata", Json::object());
    r.documentType = j.value("document_type", "");
    r.folder = j.value("folder", "");
    r.sha256 = j.value("sha256", "");
    r.fileSize = j.value("file_size", int64_t{0});
    r.sourceKind = j.value("source_kind", "");
    r.sourceRel = j.value("source_rel", "");
    r.lastFrom = j.value("last_from", "");
    r.ocrUsed = j.value("ocr_used", false);
    r.engine = j.value("engine", "");
    // duplicate_of and filed_seq are set only when they are numbers, so null or a missing key
    // leaves them unset.
    if (j.contains("duplicate_of") && j["duplicate_of"].is_number()) r.duplicateOf = j["duplicate_of"].get<int64_t>();
    r.processedAt = j.value("processed_at", "");
    if (j.contains("filed_seq") && j["filed_seq"].is_number()) r.filedSeq = j["filed_seq"].get<int64_t>();
    r.fieldSources = j.value("field_sources", "");
    if (j.contains("learned_fields") && j["learned_fields"].is_array())
        for (const auto& k : j["learned_fields"])
            if (k.is_string()) r.learnedFields.push_back(k.get<std::string>());
    return r;
}

Store::Store(const std::string& dbPath) {
    // The writer opens and migrates first. The reader opens afterwards, and query_only makes any
    // write through it fail.
    _w = std::make_unique<SqliteConnection>(dbPath, false);
    // WAL lets the read connection read committed data while the writer holds a write transaction.
    _w->exec("PRAGMA journal_mode=WAL");
    // FULL: a committed filing step survives a power cut, not only a crash.
    _w->exec("PRAGMA synchronous=FULL");
    // foreign_keys is a per-connection setting. Here it applies to the writer, so deleting a
    // sender profile cascades to its sender_documents rows.
    _w->exec("PRAGMA foreign_keys=ON");
    migrate();
    _r = std::make_unique<SqliteConnection>(dbPath, false);
    _r->exec("PRAGMA query_only=ON");
}

void Store::migrate() {
    std::lock_guard lock(_wmu);
    migrate(*_w);
}

void Store::migrate(SqliteConnection& db) {
    // target is the number of steps, which is 7. A new database at version 0 runs all seven, each
    // in its own transaction, and ends at user_version 7.
    const int64_t target = static_cast<int64_t>(std::size(kMigrations));
    for (;;) {
        // Read inside the transaction: another connection may have taken the step meanwhile.
        Transaction tx(db);
        // BEGIN IMMEDIATE holds the write lock before the version is read, so two processes cannot
        // run the same step.
        int64_t version = 0;
        {
            // Finished before the step runs: an open statement would lock the tables it drops.
            auto s = db.prepare("PRAGMA user_version");
            s.step();
            version = s.integer(0);
        }
        // A database at or beyond the target is left as it is.
        if (version >= target) return;
        // One step may hold many statements. If any of them fails, exec throws and the Transaction
        // rolls back the whole step.
        db.exec(kMigrations[version]);
        // The version is raised in the same transaction as the step, so the step and its number
        // are committed together or not at all.
        db.exec("PRAGMA user_version=" + std::to_string(version + 1));
        tx.commit();
    }
}

std::vector<DocumentRow> Store::queryDocuments(SqliteConnection& c, const std::string& where,
                                               const std::vector<std::string>& args) {
    // `where` is appended as given. Values must come through args.
    auto s = c.prepare(std::string("SELECT ") + kDocColumns + " FROM documents " + where);
    // Every arg is bound as text, from ?1 upward. Comparisons with id still match numerically
    // because the column's INTEGER affinity converts the text.
    for (size_t i = 0; i < args.size(); ++i) s.bind(static_cast<int>(i + 1), args[i]);
    std::vector<DocumentRow> out;
    while (s.step()) out.push_back(readDocument(s));
    return out;
}

int64_t Store::insertDocument(const DocumentRow& row) {
    std::lock_guard lock(_wmu);
    // Declared after the lock, so the revision rises while _wmu is still held.
    RevisionBump bump{_docRevision};
    // With no explicit transaction, this single statement commits on its own.
    auto s = _w->prepare(kInsertDoc);
    bindDocument(s, row, 1);
    s.run();
    return _w->lastInsertId();
}

void Store::insertDocuments(const std::vector<DocumentRow>& rows) {
    std::lock_guard lock(_wmu);
    RevisionBump bump{_docRevision};
    // One transaction for the batch: every row is inserted or none is, with one commit instead of
    // one per row.
    Transaction tx(*_w);
    for (const auto& row : rows) {
        auto s = _w->prepare(kInsertDoc);
        bindDocument(s, row, 1);
        s.run();
    }
    tx.commit();
}

void Store::updateDocument(const DocumentRow& row) {
    std::lock_guard lock(_wmu);
    RevisionBump bump{_docRevision};
    auto s = _w->prepare(kUpdateDoc);
    bindDocument(s, row, 1);
    s.bind(19, row.id);
    s.run();
}

void Store::deleteDocument(int64_t id) {
    std::lock_guard lock(_wmu);
    RevisionBump bump{_docRevision};
    Transaction tx(*_w);
    // The row and its search entries go in one transaction, so no page text outlives its document.
    _w->prepare("DELETE FROM documents WHERE id=?1").bind(1, id).run();
    forgetSearchEntries(*_w, id);
    tx.commit();
}

std::optional<DocumentRow> Store::document(int64_t id) {
    std::lock_guard lock(_rmu);
    // The id reaches queryDocuments as text, like every other argument there.
    auto rows = queryDocuments(*_r, "WHERE id=?1", {std::to_string(id)});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<DocumentRow> Store::firstWithSha(const std::string& sha, std::optional<int64_t> excludeId) {
    std::lock_guard lock(_rmu);
    // With no excludeId, -1 excludes nothing because AUTOINCREMENT ids start at 1. The oldest
    // matching row wins.
    auto rows = queryDocuments(*_r, "WHERE sha256=?1 AND id<>?2 ORDER BY id LIMIT 1",
                               {sha, std::to_string(excludeId.value_or(-1))});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<DocumentRow> Store::pendingByName(const std::string& name) {
    std::lock_guard lock(_rmu);
    // The oldest pending row with that name, if there are several.
    auto rows = queryDocuments(*_r, "WHERE status='pending_review' AND name=?1 ORDER BY id LIMIT 1", {name});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<DocumentRow> Store::lastFiled() {
    std::lock_guard lock(_rmu);
    // The row with the highest filed_seq. Rows never filed have NULL and are skipped.
    auto rows = queryDocuments(*_r, "WHERE filed_seq IS NOT NULL ORDER BY filed_seq DESC LIMIT 1", {});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<DocumentRow> Store::documents() {
    std::lock_guard lock(_rmu);
    return queryDocuments(*_r, "ORDER BY id DESC", {});
}

std::vector<DocumentRow> Store::documentsForListing(const std::string& status) {
    std::lock_guard lock(_rmu);
    // An empty status lists every row. Metadata stays unparsed here, as described in readDocument.
    auto s = _r->prepare(std::string("SELECT ") + kDocColumns + " FROM documents " +
                         (status.empty() ? "" : "WHERE status=?1 ") + "ORDER BY id DESC");
    if (!status.empty()) s.bind(1, status);
    std::vector<DocumentRow> out;
    while (s.step()) out.push_back(readDocument(s, false));
    return out;
}

std::vector<DocumentRow> Store::documentsInFolder(const std::string& folder) {
    std::lock_guard lock(_rmu);
    return queryDocuments(*_r, "WHERE folder=?1 ORDER BY name", {folder});
}

bool Store::folderHasDocumentNamed(const std::string& folder, const std::string& name) {
    std::lock_guard lock(_rmu);
    auto s = _r->prepare("SELECT 1 FROM documents WHERE folder=?1 AND name=?2 LIMIT 1");
    s.bind(1, folder).bind(2, name);
    // True as soon as one matching row exists.
    return s.step();
}

int64_t Store::nextFiledSeq() {
    std::lock_guard lock(_rmu);
    // COALESCE makes the first value 1 when nothing is filed yet. With a maximum of 41 it gives
    // 42. It reads committed rows through _r.
    auto s = _r->prepare("SELECT COALESCE(MAX(filed_seq), 0) + 1 FROM documents");
    s.step();
    return s.integer(0);
}

Store::Counts Store::counts() {
    std::lock_guard lock(_rmu);
    Counts c;
    auto s = _r->prepare("SELECT status, COUNT(*) FROM documents GROUP BY status");
    while (s.step()) {
        // Only these two statuses are counted. Others are ignored, and a status with no rows keeps
        // the Counts default.
        if (s.text(0) == "completed") c.completed = s.integer(1);
        if (s.text(0) == "pending_review") c.pending = s.integer(1);
    }
    // Rows with an empty type are excluded. Types are ordered by count, highest first, and ties
    // are ordered by name.
    auto t = _r->prepare("SELECT document_type, COUNT(*) AS n FROM documents WHERE document_type<>'' "
                         "GROUP BY document_type ORDER BY n DESC, document_type");
    while (t.step()) c.docTypes.emplace_back(t.text(0), t.integer(1));
    return c;
}

int64_t Store::addJournal(const JournalEntry& e) {
    std::lock_guard lock(_wmu);
    auto s = _w->prepare("INSERT INTO journal (op, src, dest, tmp, sha256, state, doc_id, doc_json, delete_source) "
                         "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    s.bind(1, e.op).bind(2, e.src).bind(3, e.dest).bind(4, e.tmp).bind(5, e.sha256).bind(6, e.state);
    // Without a document id, doc_id is stored as NULL and openJournal reads it back as unset.
    if (e.docId) s.bind(7, *e.docId);
    else s.bindNull(7);
    s.bind(8, e.docJson).bind(9, e.deleteSource ? 1 : 0);
    s.run();
    return _w->lastInsertId();
}

std::vector<JournalEntry> Store::openJournal() {
    std::lock_guard lock(_wmu);
    // Read on the write connection under _wmu, in id order, which is the order the entries were
    // added.
    auto s = _w->prepare(
        "SELECT id, op, src, dest, tmp, sha256, state, doc_id, doc_json, delete_source FROM journal ORDER BY id");
    std::vector<JournalEntry> out;
    while (s.step()) {
        JournalEntry e;
        e.id = s.integer(0);
        e.op = s.text(1);
        e.src = s.text(2);
        e.dest = s.text(3);
        e.tmp = s.text(4);
        e.sha256 = s.text(5);
        e.state = s.text(6);
        if (!s.isNull(7)) e.docId = s.integer(7);
        e.docJson = s.optText(8);
        e.deleteSource = s.integer(9) != 0;
        out.push_back(std::move(e));
    }
    return out;
}

int64_t Store::commitJournal(const JournalEntry& e) {
    std::lock_guard lock(_wmu);
    RevisionBump bump{_docRevision};
    Transaction tx(*_w);
    // The id stays 0 when the entry has no docId and nothing is inserted.
    int64_t id = e.docId.value_or(0);
    // There are three cases. JSON with a docId updates that row. JSON alone inserts a row and
    // takes its new id. A docId alone deletes the row and its search entries.
    if (e.docJson) {
        // Malformed doc_json throws from parse, and the Transaction then rolls back, leaving the
        // entry in its previous state.
        DocumentRow row = documentRowFromJson(Json::parse(*e.docJson));
        if (e.docId) {
            row.id = *e.docId;
            auto s = _w->prepare(kUpdateDoc);
            bindDocument(s, row, 1);
            s.bind(19, row.id);
            s.run();
        } else {
            auto s = _w->prepare(kInsertDoc);
            bindDocument(s, row, 1);
            s.run();
            id = _w->lastInsertId();
        }
    } else if (e.docId) {
        _w->prepare("DELETE FROM documents WHERE id=?1").bind(1, *e.docId).run();
        forgetSearchEntries(*_w, *e.docId);
    }
    // The new id is kept so that a recovery after this point knows which row it made.
    _w->prepare("UPDATE journal SET state='committed', doc_id=?2 WHERE id=?1").bind(1, e.id).bind(2, id).run();
    // The document change and the journal's committed state are committed together.
    tx.commit();
    return id;
}

void Store::finishJournal(int64_t id) {
    std::lock_guard lock(_wmu);
    // Removing the row ends the entry, so openJournal no longer returns it.
    _w->prepare("DELETE FROM journal WHERE id=?1").bind(1, id).run();
}

void Store::setJournalState(int64_t id, const std::string& state) {
    std::lock_guard lock(_wmu);
    _w->prepare("UPDATE journal SET state=?2 WHERE id=?1").bind(1, id).bind(2, state).run();
}

bool Store::destinationClaimed(const std::string& dest) {
    std::lock_guard lock(_wmu);
    // Any journal entry with this destination counts, whatever its state.
    auto s = _w->prepare("SELECT 1 FROM journal WHERE dest=?1 LIMIT 1");
    s.bind(1, dest);
    return s.step();
}

void Store::rememberKeptOriginal(const std::string& path, const std::string& sha256) {
    std::lock_guard lock(_wmu);
    // Upsert: recording the same path again replaces its hash and refreshes kept_at.
    _w->prepare("INSERT INTO kept_originals (path, sha256) VALUES (?1, ?2) "
                "ON CONFLICT(path) DO UPDATE SET sha256=?2, kept_at=datetime('now')")
        .bind(1, path)
        .bind(2, sha256)
        .run();
}

std::optional<std::string> Store::keptOriginal(const std::string& path) {
    std::lock_guard lock(_rmu);
    auto s = _r->prepare("SELECT sha256 FROM kept_originals WHERE path=?1");
    s.bind(1, path);
    if (!s.step()) return std::nullopt;
    // Returns the stored hash for the caller to compare. Returns nullopt when the path was never
    // recorded.
    return s.text(0);
}

void Store::forgetKeptOriginal(const std::string& path) {
    std::lock_guard lock(_wmu);
    _w->prepare("DELETE FROM kept_originals WHERE path=?1").bind(1, path).run();
}

void Store::addLog(const LogRow& row) {
    std::lock_guard lock(_wmu);
    // Log rows are diagnostics: they need not reach the disk before the call returns. With the
    // write-ahead log a NORMAL commit cannot corrupt the database; the next FULL commit (a filing
    // step) flushes these rows with it, so a power cut loses at most the newest few lines. Each
    // file processed writes several lines, and a flush for each halved the ingest rate.
    _w->exec("PRAGMA synchronous=NORMAL");
    // RestoreFull is built right after the switch to NORMAL, so FULL comes back on every exit,
    // including when the insert throws. Without it, later filing commits would also run at NORMAL.
    struct RestoreFull {
        SqliteConnection& db;
        // Not exec(): it throws, and a destructor must not. Setting the mode cannot fail here.
        ~RestoreFull() { sqlite3_exec(db.handle(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr); }
    } restore{*_w};
    _w->prepare("INSERT INTO logs (timestamp, type, message) VALUES (?1,?2,?3)")
        .bind(1, row.timestamp)
        .bind(2, row.type)
        .bind(3, row.message)
        .run();
    // Every hundredth id deletes rows more than 1000 ids back. At id 1100, rows up to 100 go, so
    // about the newest thousand to eleven hundred remain. Below id 1000 the bound is zero or less,
    // and nothing is deleted.
    int64_t id = _w->lastInsertId();
    // Keep the table bounded; the screens show the last hundred or so.
    if (id % 100 == 0) _w->prepare("DELETE FROM logs WHERE id <= ?1").bind(1, id - 1000).run();
}

std::vector<LogRow> Store::recentLogs(int limit) {
    std::lock_guard lock(_rmu);
    // The inner query takes the newest `limit` rows, and the outer one returns them oldest first.
    // For example, a limit of 3 over ids 1 to 10 yields 8, 9, 10.
    auto s = _r->prepare("SELECT timestamp, type, message FROM (SELECT * FROM logs ORDER BY id DESC LIMIT ?1) "
                         "ORDER BY id");
    s.bind(1, limit);
    std::vector<LogRow> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2)});
    return out;
}

int64_t Store::addFeedback(const std::string& text, const std::string& os, const std::string& route,
                           const std::string& telemetryJson) {
    std::lock_guard lock(_wmu);
    _w->prepare("INSERT INTO feedback (text, os, route, telemetry) VALUES (?1,?2,?3,?4)")
        .bind(1, text)
        .bind(2, os)
        .bind(3, route)
        .bind(4, telemetryJson)
        .run();
    // The id of the new feedback row.
    return _w->lastInsertId();
}

std::optional<std::string> Store::setting(const std::string& key) {
    std::lock_guard lock(_rmu);
    auto s = _r->prepare("SELECT value FROM settings WHERE key=?1");
    s.bind(1, key);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

void Store::setSetting(const std::string& key, const std::string& value) {
    std::lock_guard lock(_wmu);
    // Upsert: a key that already exists gets its value replaced.
    _w->prepare("INSERT INTO settings (key, value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=?2")
        .bind(1, key)
        .bind(2, value)
        .run();
}

std::optional<std::string> Store::schemaJson() {
    std::lock_guard lock(_rmu);
    // The CHECK on the table allows only the row with id 1, so the schema is at most one row.
    auto s = _r->prepare("SELECT body FROM schema WHERE id=1");
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

void Store::saveSchemaJson(const std::string& json) {
    std::lock_guard lock(_wmu);
    // An insert takes the default updated_at. A later save replaces the body and refreshes
    // updated_at.
    _w->prepare("INSERT INTO schema (id, body) VALUES (1, ?1) "
                "ON CONFLICT(id) DO UPDATE SET body=?1, updated_at=datetime('now')")
        .bind(1, json)
        .run();
}

void Store::addUpload(const UploadRow& row) {
    std::lock_guard lock(_wmu);
    _w->prepare("INSERT INTO uploads (sha256, original_name, staged_path, extraction) VALUES (?1,?2,?3,?4)")
        .bind(1, row.sha256)
        .bind(2, row.originalName)
        .bind(3, row.stagedPath)
        .bind(4, row.extraction)
        .run();
}

std::optional<UploadRow> Store::uploadNamed(const std::string& name) {
    std::lock_guard lock(_rmu);
    // The newest upload with that original name, if more than one was staged under it.
    auto s =
        _r->prepare("SELECT id, sha256, original_name, staged_path, extraction FROM uploads WHERE original_name=?1 "
                    "ORDER BY id DESC LIMIT 1");
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    // A NULL extraction, for uploads staged before the column existed, becomes an empty string.
    return UploadRow{s.integer(0), s.text(1), s.text(2), s.text(3), s.isNull(4) ? std::string() : s.text(4)};
}

void Store::removeUpload(int64_t id) {
    std::lock_guard lock(_wmu);
    _w->prepare("DELETE FROM uploads WHERE id=?1").bind(1, id).run();
}

std::vector<UploadRow> Store::uploadsOlderThan(int hours) {
    std::lock_guard lock(_rmu);
    auto s = _r->prepare("SELECT id, sha256, original_name, staged_path FROM uploads "
                         "WHERE created_at < datetime('now', ?1) ORDER BY id");
    // For example, 24 becomes the modifier "-24 hours", which is compared against created_at in
    // the same datetime('now') form.
    s.bind(1, "-" + std::to_string(hours) + " hours");
    // Extraction is not read here, so it is left empty in these rows.
    std::vector<UploadRow> out;
    while (s.step()) out.push_back(UploadRow{s.integer(0), s.text(1), s.text(2), s.text(3), {}});
    return out;
}

int64_t Store::uploadsWithSha(const std::string& sha) {
    std::lock_guard lock(_rmu);
    // How many staged uploads share this hash.
    auto s = _r->prepare("SELECT COUNT(*) FROM uploads WHERE sha256=?1");
    s.bind(1, sha);
    s.step();
    return s.integer(0);
}

void Store::replacePages(int64_t docId, const std::vector<StoredPage>& pages) {
    std::lock_guard lock(_wmu);
    // The deletes and inserts share one transaction, so a reader sees either the old page set or
    // the new one.
    Transaction tx(*_w);
    _w->prepare("DELETE FROM pages WHERE doc_id=?1").bind(1, docId).run();
    _w->prepare("DELETE FROM page_sources WHERE doc_id=?1").bind(1, docId).run();
    for (const auto& p : pages) {
        insertPageText(*_w, docId, p.page, p.text);
        // page_sources is keyed on (doc_id, page). OR REPLACE lets a repeated page number keep its
        // last OCR flag instead of failing.
        _w->prepare("INSERT OR REPLACE INTO page_sources (doc_id, page, ocr) VALUES (?1,?2,?3)")
            .bind(1, docId)
            .bind(2, p.page)
            .bind(3, p.ocr ? 1 : 0)
            .run();
    }
    tx.commit();
}

std::vector<int64_t> Store::documentsWithoutPages(int64_t afterId) {
    std::lock_guard lock(_rmu);
    // afterId lets a caller work in batches by passing the last id it handled. A document with at
    // least one page row is skipped.
    auto s = _r->prepare("SELECT id FROM documents WHERE id>?1 AND id NOT IN (SELECT doc_id FROM pages) ORDER BY id");
    s.bind(1, afterId);
    std::vector<int64_t> out;
    while (s.step()) out.push_back(s.integer(0));
    return out;
}

std::vector<Store::StoredPage> Store::pages(int64_t docId) {
    std::lock_guard lock(_rmu);
    // The LEFT JOIN keeps pages that have no page_sources row, and COALESCE reports those as not
    // read by OCR.
    auto s = _r->prepare("SELECT p.page, p.text, COALESCE(s.ocr, 0) FROM pages p "
                         "LEFT JOIN page_sources s ON s.doc_id = p.doc_id AND s.page = p.page "
                         "WHERE p.doc_id = ?1 ORDER BY p.page");
    s.bind(1, docId);
    std::vector<StoredPage> out;
    while (s.step()) out.push_back({static_cast<int>(s.integer(0)), s.text(1), s.integer(2) != 0});
    return out;
}

int64_t Store::pageCount() {
    std::lock_guard lock(_rmu);
    // Counts page rows across all documents.
    auto s = _r->prepare("SELECT COUNT(*) FROM pages");
    s.step();
    return s.integer(0);
}
