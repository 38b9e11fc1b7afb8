#pragma once

#include "pipeline/extractor.h"
#include "store/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Full-text search over the archive's page texts (the FTS5 table `pages` of
// knowledge_base.db, stemmed, BM25 ranking). When an embedding model is installed in Ollama,
// pages also get embeddings, and a query re-ranks its best text matches by both (reciprocal
// rank fusion). Its tables come with the archive's numbered migrations.
class SearchIndex {
public:
    explicit SearchIndex(const std::string& dbPath, std::shared_ptr<OllamaRuntime> runtime = nullptr);
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Replaces the page texts, the citation data and the embeddings of doc.id. Returns log
    // lines (e.g. embeddings skipped).
    std::vector<std::string> indexDocument(const IndexedDocument& doc, const std::vector<PageText>& pages);
    // Replaces only the embeddings of a document whose page texts the archive wrote itself.
    std::vector<std::string> indexEmbeddings(const std::string& id, const std::string& name,
                                             const std::vector<PageText>& pages);
    // New name, path or metadata for an indexed document (after review or a move).
    void updateDocument(const IndexedDocument& doc);
    // Forgets the document's page texts, embeddings and citation data.
    void removeDocument(const std::string& id);

    // Where the archive keeps a document's current name, path and metadata; when set, hits take
    // them from here (a document not found any more is left out) instead of the copy indexed.
    using Resolver = std::function<std::optional<IndexedDocument>(const std::string& id)>;
    void setResolver(Resolver resolver);

    // The best pages for a question, best first. Words in most pages (and stop words) do
    // not decide the ranking; only the top text matches are joined with their documents.
    std::vector<PageHit> search(const std::string& query, int limit = 6);
    std::size_t documentCount();
    std::size_t embeddingCount();
    // "SQLite FTS5 (BM25)" or "SQLite FTS5 + <embedding model>".
    std::string engineLabel();

    // The words of a user's text that a search looks for: ASCII letters lower-cased, stop
    // words and repeats dropped, at most 24. The index's tokenizer folds the case and accents
    // of every letter when they are looked up, and a search takes words it folds alike once.
    static std::vector<std::string> queryWords(const std::string& text);
    // The words of a question that a page's text holds, compared as the index compares them
    // (stemmed, case folded), each as the page writes it (lower-cased): "leases" finds "lease".
    std::vector<std::string> wordsHeld(const std::string& question, const std::string& pageText);
    // Those words quoted and OR-ed as an FTS5 query; empty when nothing searchable is left.
    static std::string ftsQuery(const std::string& text);
    // An FTS5 query for pages that hold every word of `text`; the last word also as the
    // start of a longer one while it is still being typed (no space after it). Empty when
    // nothing searchable is left.
    static std::string allWordsQuery(const std::string& text);
    // Documents with a page that holds every word of `text` (as allWordsQuery): id and first
    // such page, by id, at most `limit`.
    std::vector<std::pair<std::string, int>> documentsWithText(const std::string& text, int limit);

private:
    struct Term {
        std::string word;  // as typed (ASCII lower-cased)
        std::string token; // as the index stores it (stemmed)
        int64_t pages = 0; // pages that hold it
    };
    std::vector<Term> terms(const std::string& query);
    int64_t pageTotal();
    std::optional<std::string> embeddingModel();
    std::vector<std::vector<float>> embed(const std::string& model, const std::vector<PageText>& pages,
                                          const std::string& name, std::vector<std::string>& warnings);
    void writeEmbeddings(int64_t id, const std::string& model, const std::vector<PageText>& pages,
                         const std::vector<std::vector<float>>& vectors);

    std::shared_ptr<OllamaRuntime> _runtime;
    Resolver _resolver;
    std::mutex _mutex;
    std::unique_ptr<SqliteConnection> _db;
    // Pages in the index, refreshed when the count of changes since moved on.
    int64_t _pageTotal = -1;
    int64_t _pageTotalAt = -1;
};
