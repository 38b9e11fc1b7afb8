#pragma once

#include "pipeline/extractor.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
class OllamaRuntime;

// A filed document as search and citations know it.
struct IndexedDocument {
    std::string id;
    std::string name;
    std::string path;
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
};

struct PageHit {
    IndexedDocument document;
    int page = 0;
    std::string text;    // the page's text
    std::string snippet; // the best-matching passage
    double score = 0;
};

// Full-text index of page texts (SQLite FTS5, BM25 ranking) in the archive's database. When an
// embedding model is installed in Ollama, pages also get embeddings and a query ranks by both
// (reciprocal rank fusion).
class SearchIndex {
public:
    // externalPagesTable: an FTS5 table (doc_id, page, text) that the archive fills and prunes
    // itself; then only embeddings are stored here. Empty: this index keeps its own page table.
    explicit SearchIndex(const std::string& dbPath, std::shared_ptr<OllamaRuntime> runtime = nullptr,
                         const std::string& externalPagesTable = {});
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Replaces whatever was indexed for doc.id. Returns log lines (e.g. embeddings skipped).
    std::vector<std::string> indexDocument(const IndexedDocument& doc, const std::vector<PageText>& pages);
    // New name, path or metadata for an indexed document (after review or a move).
    void updateDocument(const IndexedDocument& doc);
    void removeDocument(const std::string& id);

    // Where the archive keeps a document's current name, path and metadata; when set, hits take
    // them from here (a document not found any more is left out) instead of the copy indexed.
    using Resolver = std::function<std::optional<IndexedDocument>(const std::string& id)>;
    void setResolver(Resolver resolver);

    std::vector<PageHit> search(const std::string& query, int limit = 6);
    std::size_t documentCount();
    // "SQLite FTS5" or "SQLite FTS5 + <embedding model>".
    std::string engineLabel();

    // The FTS5 query for a user's text: its words quoted and OR-ed, stop words dropped, at most
    // 24 words; empty when nothing searchable is left.
    static std::string ftsQuery(const std::string& text);

private:
    void exec(const std::string& sql);
    void loadVectors(const std::string& model);
    std::vector<std::pair<std::string, int>> vectorRanking(const std::string& query, const std::string& model,
                                                           std::size_t limit);

    sqlite3* _db = nullptr;
    std::shared_ptr<OllamaRuntime> _runtime;
    Resolver _resolver;
    std::string _pages = "search_pages";
    int _textColumn = 0;
    bool _external = false;
    std::mutex _mutex;
    // Embeddings of the current model kept in memory: (doc id, page) -> unit vector.
    std::string _vectorModel;
    bool _vectorsLoaded = false;
    std::map<std::pair<std::string, int>, std::vector<float>> _vectors;
};
