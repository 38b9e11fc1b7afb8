#pragma once

#include "store/sqlite.h"
#include "util/json.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One archived document (filed into the archive or waiting in manual review).
struct DocumentRow {
    int64_t id = 0;
    std::string name;         // file name in the archive
    std::string originalName; // name as it arrived
    std::string status;       // "completed" or "pending_review"
    Json metadata = Json::object();
    std::string metadataText; // the stored JSON text, filled instead of `metadata` for listings
    std::string documentType;
    std::string folder; // below the archive root, "/"-separated
    std::string sha256;
    int64_t fileSize = 0;
    std::string sourceKind; // "inbox" or "upload"
    std::string sourceRel;  // path below the inbox it came from ("inbox" only)
    std::string lastFrom;   // where the latest filing came from: "inbox", "upload" or "triage"
    bool ocrUsed = false;
    std::string engine;
    std::optional<int64_t> duplicateOf;
    std::string processedAt;
    std::optional<int64_t> filedSeq; // order of filings, for undo; none once undone
    // Where each field's value is on the page, as stored JSON text (field key -> {"page",
    // "boxes"} or null); empty for documents filed before sources were kept.
    std::string fieldSources;
    std::vector<std::string> learnedFields; // metadata keys filled from a learned sender profile
};

// What the user taught about one sender: the marks that recognise its documents and the
// values confirmed for them. `fields`: key -> {"value": ..., "constant": bool, "seen": n}.
struct SenderProfileRow {
    int64_t id = 0;
    std::string name;           // the sender as the user wrote it
    std::string documentType;   // the last confirmed type (listing only; the rule is in `fields`)
    Json marks = Json::array(); // [{"kind": ..., "value": ...}]
    Json fields = Json::object();
    int64_t confirmed = 0; // documents the user confirmed for it
    int64_t documents = 0; // documents learned from or filled by it (read only)
    std::string createdAt;
    std::string lastUsed;
};

// One filing step in flight: a copy from `src` to `dest` that is either finished by
// commit (document change applied, source deleted) or rolled back after a crash.
struct JournalEntry {
    int64_t id = 0;
    std::string op; // "file", "move" or "restore"
    std::string src;
    std::string dest;
    std::string tmp;
    std::string sha256;
    std::string state; // "intent" or "committed"
    std::optional<int64_t> docId;
    std::optional<std::string> docJson; // row written on commit; none with docId = delete that row
    bool deleteSource = true;
};

struct LogRow {
    std::string timestamp;
    std::string type;
    std::string message;
};

struct UploadRow {
    int64_t id = 0;
    std::string sha256;
    std::string originalName;
    std::string stagedPath;
    // What extraction made of it ({"metadata", "field_sources"}), so routing can tell the
    // fields a person edited; empty when unknown.
    std::string extraction;
};

Json documentRowToJson(const DocumentRow& row);
DocumentRow documentRowFromJson(const Json& j);

// knowledge_base.db: documents, filing journal, schema, logs, feedback, uploads, page index.
// Thread-safe: writes share one connection, reads use a second one so that listings never
// wait behind a filing.
class Store {
public:
    explicit Store(const std::string& dbPath);

    // Documents
    int64_t insertDocument(const DocumentRow& row);
    // Many at once, in one transaction (imports, benchmarks).
    void insertDocuments(const std::vector<DocumentRow>& rows);
    std::optional<DocumentRow> document(int64_t id);
    std::optional<DocumentRow> firstWithSha(const std::string& sha, std::optional<int64_t> excludeId = {});
    std::optional<DocumentRow> pendingByName(const std::string& name);
    std::optional<DocumentRow> lastFiled();
    std::vector<DocumentRow> documents(); // newest first
    // Newest first, metadata left as stored text (fast listings); status "" for all.
    std::vector<DocumentRow> documentsForListing(const std::string& status = {});
    std::vector<DocumentRow> documentsInFolder(const std::string& folder);
    bool folderHasDocumentNamed(const std::string& folder, const std::string& name);
    void deleteDocument(int64_t id);
    void updateDocument(const DocumentRow& row);
    int64_t nextFiledSeq();
    struct Counts {
        int64_t completed = 0;
        int64_t pending = 0;
        std::vector<std::pair<std::string, int64_t>> docTypes;
    };
    Counts counts();

    // Raised by every change of the documents table (listings cache on it).
    uint64_t documentsRevision() const { return _docRevision.load(); }

    // Journal
    int64_t addJournal(const JournalEntry& e);
    std::vector<JournalEntry> openJournal();
    // Applies the entry's document change and marks it committed, atomically.
    // Returns the id of an inserted document (or the updated one).
    int64_t commitJournal(const JournalEntry& e);
    void finishJournal(int64_t id);
    // Moves a committed entry on to a later state ("source_removed": only closing is left).
    void setJournalState(int64_t id, const std::string& state);
    bool destinationClaimed(const std::string& dest);

    // Originals that were filed but could not be deleted, by path and content.
    void rememberKeptOriginal(const std::string& path, const std::string& sha256);
    std::optional<std::string> keptOriginal(const std::string& path);
    void forgetKeptOriginal(const std::string& path);

    // Logs
    void addLog(const LogRow& row);
    std::vector<LogRow> recentLogs(int limit);

    // Feedback
    int64_t addFeedback(const std::string& text, const std::string& os, const std::string& route,
                        const std::string& telemetryJson);

    // Settings and schema
    std::optional<std::string> setting(const std::string& key);
    void setSetting(const std::string& key, const std::string& value);
    std::optional<std::string> schemaJson();
    void saveSchemaJson(const std::string& json);

    // Uploads staged by the Dropzone
    void addUpload(const UploadRow& row);
    std::optional<UploadRow> uploadNamed(const std::string& name);
    void removeUpload(int64_t id);
    int64_t uploadsWithSha(const std::string& sha);
    // Staged longer ago than this and never routed.
    std::vector<UploadRow> uploadsOlderThan(int hours);

    // Learned sender profiles
    std::vector<SenderProfileRow> senderProfiles();
    std::optional<SenderProfileRow> senderProfile(int64_t id);
    // Inserts (id 0) or updates a profile; returns its id.
    int64_t saveSenderProfile(const SenderProfileRow& row);
    bool deleteSenderProfile(int64_t id);
    int64_t deleteAllSenderProfiles();
    // Counts a document for the profile (once) and marks the profile used now.
    void noteSenderDocument(int64_t profileId, int64_t docId);

    // Page texts for search, and what read each page.
    struct StoredPage {
        int page = 0;
        std::string text;
        bool ocr = false; // read by OCR rather than from the file's text layer
    };
    void replacePages(int64_t docId, const std::vector<StoredPage>& pages);
    // A document's stored page texts in page order.
    std::vector<StoredPage> pages(int64_t docId);
    int64_t pageCount();
    // Documents (id above `afterId`) without any indexed page text, oldest first.
    std::vector<int64_t> documentsWithoutPages(int64_t afterId);

    // Brings a knowledge_base.db to the current numbered version (the search index calls it
    // on its own connection too).
    static void migrate(SqliteConnection& db);

private:
    void migrate();
    std::vector<DocumentRow> queryDocuments(SqliteConnection& c, const std::string& where,
                                            const std::vector<std::string>& args);

    std::atomic<uint64_t> _docRevision{1};
    std::mutex _wmu;
    std::unique_ptr<SqliteConnection> _w;
    std::mutex _rmu;
    std::unique_ptr<SqliteConnection> _r;
};
