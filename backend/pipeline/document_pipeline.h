#pragma once

#include "config/schema_store.h"
#include "core/activity_log.h"
#include "core/change_coalescer.h"
#include "core/result.h"
#include "core/event_hub.h"
#include "pipeline/extractor_slot.h"
#include "pipeline/filer.h"
#include "pipeline/incoming_upload.h"
#include "pipeline/page_text_extractor.h"
#include "pipeline/sender_learning.h"
#include "records/document_records.h"
#include "store/store.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

struct DataPaths {
    std::filesystem::path dataDir;
    std::filesystem::path archiveRoot;  // dataDir/Organized_Archives
    std::filesystem::path manualReview; // archiveRoot/Manual_Review
    std::filesystem::path staging;      // dataDir/.vellumar/uploads

    static DataPaths under(const std::filesystem::path& dataDir);
    // A schema's incoming_dir as an absolute path (relative ones resolve against dataDir).
    std::filesystem::path resolve(const std::string& dir) const;
    // Archive-relative folder text ("/"-separated) of an absolute folder inside the archive.
    std::string archiveFolderOf(const std::filesystem::path& folder) const;
    // The service's own folders (.vellumar and below) are never used through a link, which
    // could lead writes and deletes anywhere.
    static bool internalFolderLinked(const std::filesystem::path& staging);
};

// What text extraction and metadata extraction made of one file; no side effects.
struct Analysis {
    std::string sha256;
    int64_t size = 0;
    PdfText text;
    Json metadata = Json::object();
    // Field key -> where its value is on the page ({"page", "boxes"}) or null.
    Json fieldSources = Json::object();
    std::string engine;
    std::string fieldEngines; // which engine gave each field, when a model and the rules both did
    int confidence = 0;
    bool ocrUsed = false;
    std::string problem; // "Corrupted_File" or "Extraction_Failed" when the file could not be read
    std::string problemDetail;
    std::optional<DocumentRow> duplicateOf;
    std::vector<std::string> warnings;
    // Fields filled from a learned sender profile, and which profile.
    std::vector<std::string> learnedFields;
    std::optional<int64_t> senderProfile;
};

// A document filed or moved: its row and where its file went.
struct Filed {
    DocumentRow doc;
    std::filesystem::path dest;
    std::string sourceKept;     // why the original is still there after filing (see FileResult)
    bool sourceChanged = false; // the original changed after it was copied
};

// Lets files read in parallel be committed in the order they were taken: each takes a
// ticket when taken, and a commit waits until every earlier ticket was released.
class CommitOrder {
public:
    uint64_t take();
    void wait(uint64_t ticket);
    void release(uint64_t ticket);

private:
    std::mutex _mu;
    std::condition_variable _cv;
    uint64_t _next = 0;
    std::set<uint64_t> _open;
};

// One ticket of a CommitOrder; released at the latest when it goes out of scope.
class CommitTurn {
public:
    CommitTurn(CommitOrder& order, uint64_t ticket) : _order(&order), _ticket(ticket) {}
    CommitTurn(const CommitTurn&) = delete;
    CommitTurn& operator=(const CommitTurn&) = delete;
    ~CommitTurn() { release(); }
    void wait() {
        if (_order) _order->wait(_ticket);
    }
    void release() {
        if (_order) _order->release(_ticket);
        _order = nullptr;
    }

private:
    CommitOrder* _order;
    uint64_t _ticket;
};

// Files documents: from the inbox and from uploads, and the simulated routing of a dry run.
// Only the move-and-commit step of a filing (here and in ReviewActions) holds the one
// operations lock; reading, extraction, the model and indexing run outside it.
class DocumentPipeline {
public:
    DocumentPipeline(Store& store, SchemaStore& schemas, ExtractorSlot& extractors, PageTextExtractor& text,
                     ActivityLog& log, EventHub& hub, DataPaths paths);

    static constexpr int kThreshold = 75;

    const DataPaths& paths() const { return _paths; }
    Filer& filer() { return _filer; }
    Store& store() { return _store; }
    SchemaStore& schemas() { return _schemas; }
    ActivityLog& log() { return _log; }
    const DocumentRecords& records() const { return _records; }
    SenderLearning& senders() { return _senders; }
    // Held by every operation that moves files or changes document rows, only for the move
    // and the database change: never across reading a file, the model or indexing.
    std::mutex& operationsLock() { return _ops; }

    Analysis analyse(const std::filesystem::path& file, const Schema& schema, const std::string& displayName);
    // Archive-relative destination folder for this metadata under the schema.
    std::string destinationFolder(const Json& metadata, int confidence, const Schema& schema) const;

    // Files one stable inbox PDF (rel: its path below the inbox). With a turn, the file is
    // read at once and committed only when the turn comes.
    Result<Filed> fileFromInbox(const std::filesystem::path& file, const std::string& rel, CommitTurn* turn = nullptr);
    // An inbox file that was filed before but could not be deleted, and still holds the
    // content that was filed: it is not filed again.
    bool isKeptOriginal(const std::filesystem::path& file);
    // Dropzone: stage an uploaded PDF by content hash and extract it. The value is the
    // answer the Dropzone reads (file name, metadata, field sources, warnings).
    Result<Json> stageUpload(const std::string& fileName, IncomingUpload& upload);
    Result<Json> stageUpload(const std::string& fileName, const std::string& bytes);
    Result<Filed> routeUpload(const std::string& fileName, const Json& metadata);
    // Uploads staged longer ago than this and never routed are forgotten, their staged
    // copies deleted (also copies no upload refers to any more). Returns how many went.
    static constexpr int kUploadLifetimeHours = 24;
    int expireStagedUploads(int hours = kUploadLifetimeHours);
    // The simulated routing of one inbox file.
    Json preview(const std::filesystem::path& file, const std::string& displayName, const Schema& schema);

    std::filesystem::path fileOf(const DocumentRow& row) const { return _records.fileOf(row); }
    void documentsChanged(const std::string& reason, std::optional<int64_t> id, const std::string& name = {});

    // How many fields of an analysis hold a value.
    static int foundFields(const Analysis& a);
    // Normalises a confidence value (number or text) to 0..100.
    static int confidenceOf(const Json& metadata);
    // Metadata from a person (route and approve bodies): keys in order, confidence a number.
    static Json normaliseMetadata(const Json& in);

    // Teaches the sender profiles what a person confirmed for `doc` (its pages as read).
    // `learnedBefore`: the fields it had from a profile before the person looked at it.
    void learnFrom(const Schema& schema, const std::vector<PageText>& pages, const DocumentRow& doc,
                   const std::vector<std::string>& learnedBefore);

    // Replaces the page texts of a document in the search index (and its embeddings). Runs
    // outside the operations lock: a document deleted meanwhile leaves nothing behind.
    void indexPages(int64_t docId, const PdfText& text);

    // Documents with no page text in the search index (a filing finished by recovery, or
    // interrupted between its commit and its indexing), not looked at before.
    std::vector<int64_t> documentsWithoutPageText();
    // Indexes their page text; each is looked at once (the last id is remembered). Returns
    // how many had text to index.
    int indexPageText(const std::vector<int64_t>& ids, const std::function<bool()>& stopping);

    // Called after a document's page texts were indexed (embeddings are added there).
    void setPagesIndexedHook(std::function<void(int64_t docId, const PdfText& text)> hook) {
        _pagesIndexed = std::move(hook);
    }

private:
    Result<Filed> fileAnalysed(const std::filesystem::path& src, const std::string& originalName, Analysis& a,
                               const Schema& schema, const std::string& sourceKind, const std::string& rel,
                               bool deleteSource);
    Json failureMetadata(const Schema& schema, const std::string& problem) const;
    // Fills what a learned sender profile knows into a fresh extraction.
    void applySenderProfile(Analysis& a, const Schema& schema);

    Store& _store;
    SchemaStore& _schemas;
    ExtractorSlot& _extractors;
    PageTextExtractor& _text;
    ActivityLog& _log;
    EventHub& _hub;
    DataPaths _paths;
    DocumentRecords _records;
    Filer _filer;
    SenderLearning _senders;
    ChangeCoalescer _changes;
    std::function<void(int64_t, const PdfText&)> _pagesIndexed;
    std::mutex _ops;
    std::mutex _learning; // one correction learned at a time
};
