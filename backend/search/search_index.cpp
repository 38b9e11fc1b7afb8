#include "search/search_index.h"

#include "ollama/ollama_runtime.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

using nlohmann::ordered_json;

namespace {

// Page text sent for an embedding; enough for its topic.
constexpr std::size_t kEmbedChars = 2000;
constexpr int kRrfK = 60;
constexpr float kMinSimilarity = 0.2f;

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : _db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &_s, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("search index: ") + sqlite3_errmsg(db));
        }
    }
    ~Stmt() { sqlite3_finalize(_s); }
    Stmt& bind(int i, const std::string& v) {
        sqlite3_bind_text(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, int v) {
        sqlite3_bind_int(_s, i, v);
        return *this;
    }
    Stmt& bindBlob(int i, const void* data, int n) {
        sqlite3_bind_blob(_s, i, data, n, SQLITE_TRANSIENT);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(_s);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("search index: ") + sqlite3_errmsg(_db));
    }
    void run() {
        step();
        reset();
    }
    void reset() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(_s, col);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(_s, col)) : std::string();
    }
    int integer(int col) const { return sqlite3_column_int(_s, col); }
    double real(int col) const { return sqlite3_column_double(_s, col); }
    const void* blob(int col) const { return sqlite3_column_blob(_s, col); }
    int bytes(int col) const { return sqlite3_column_bytes(_s, col); }

private:
    sqlite3* _db;
    sqlite3_stmt* _s = nullptr;
};

std::vector<float> unit(std::vector<float> v) {
    double n = 0;
    for (float x : v) n += double(x) * x;
    if (n > 0) {
        const double inv = 1.0 / std::sqrt(n);
        for (auto& x : v) x = static_cast<float>(x * inv);
    }
    return v;
}

std::string cutUtf8(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

ordered_json parseMetadata(const std::string& s) {
    try {
        auto j = ordered_json::parse(s);
        if (j.is_object()) return j;
    } catch (const std::exception&) {
    }
    return ordered_json::object();
}

} // namespace

SearchIndex::SearchIndex(const std::string& dbPath, std::shared_ptr<OllamaRuntime> runtime,
                         const std::string& externalPagesTable)
    : _runtime(std::move(runtime)) {
    if (!externalPagesTable.empty()) {
        _pages = externalPagesTable;
        _textColumn = 2;
        _external = true;
    }
    if (sqlite3_open_v2(dbPath.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string err = _db ? sqlite3_errmsg(_db) : "out of memory";
        sqlite3_close(_db);
        _db = nullptr;
        throw std::runtime_error("cannot open search index " + dbPath + ": " + err);
    }
    sqlite3_busy_timeout(_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("CREATE TABLE IF NOT EXISTS search_documents (doc_id TEXT PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT "
         "NULL, metadata TEXT NOT NULL)");
    if (!_external) {
        exec("CREATE VIRTUAL TABLE IF NOT EXISTS search_pages USING fts5(text, doc_id UNINDEXED, page UNINDEXED, "
             "tokenize = 'porter unicode61 remove_diacritics 2')");
    }
    exec("CREATE TABLE IF NOT EXISTS search_vectors (doc_id TEXT NOT NULL, page INTEGER NOT NULL, model TEXT NOT NULL, "
         "vec BLOB NOT NULL, PRIMARY KEY (doc_id, page, model))");
}

SearchIndex::~SearchIndex() { sqlite3_close(_db); }

void SearchIndex::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("search index: " + msg);
    }
}

std::string SearchIndex::ftsQuery(const std::string& text) {
    static const std::set<std::string> stop = {
        "a",    "an",   "and",  "are",  "as",   "at",    "be",   "by",    "can",  "do",    "does", "for",
        "from", "have", "how",  "i",    "in",   "is",    "it",   "me",    "my",   "of",    "on",   "or",
        "our",  "show", "that", "the",  "their", "there", "this", "to",   "was",  "what",  "when", "where",
        "which", "who", "why",  "with", "you",  "your",  "all",  "any",   "list", "tell",  "about", "please"};
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::string word;
    auto flush = [&] {
        if (word.size() >= 2 && !stop.count(word) && !seen.count(word) && words.size() < 24) {
            seen.insert(word);
            words.push_back(word);
        }
        word.clear();
    };
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80) {
            word += static_cast<char>(std::tolower(c));
        } else {
            flush();
        }
    }
    flush();
    std::string q;
    for (const auto& w : words) {
        if (!q.empty()) q += " OR ";
        q += "\"" + w + "\""; // words hold no quotes, so the query cannot carry FTS syntax
    }
    return q;
}

std::vector<std::string> SearchIndex::indexDocument(const IndexedDocument& doc, const std::vector<PageText>& pages) {
    std::vector<std::string> warnings;
    std::optional<std::string> model;
    if (_runtime) {
        try {
            model = _runtime->snapshot().embeddingModel;
        } catch (const std::exception&) {
        }
    }
    std::vector<std::vector<float>> vectors;
    if (model) {
        std::vector<std::string> inputs;
        for (const auto& p : pages) inputs.push_back(cutUtf8(p.text, kEmbedChars));
        try {
            for (std::size_t i = 0; i < inputs.size(); i += 16) {
                std::vector<std::string> batch(inputs.begin() + static_cast<std::ptrdiff_t>(i),
                                               inputs.begin() + static_cast<std::ptrdiff_t>(std::min(i + 16, inputs.size())));
                for (auto& v : _runtime->client().embed(*model, batch)) vectors.push_back(unit(std::move(v)));
            }
        } catch (const std::exception& e) {
            vectors.clear();
            warnings.push_back("Embeddings skipped for " + doc.name + ": " + e.what());
        }
    }

    std::lock_guard lock(_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        if (!_external) Stmt(_db, "DELETE FROM search_pages WHERE doc_id = ?").bind(1, doc.id).run();
        Stmt(_db, "DELETE FROM search_vectors WHERE doc_id = ?").bind(1, doc.id).run();
        Stmt(_db, "INSERT OR REPLACE INTO search_documents (doc_id, name, path, metadata) VALUES (?, ?, ?, ?)")
            .bind(1, doc.id)
            .bind(2, doc.name)
            .bind(3, doc.path)
            .bind(4, doc.metadata.dump(-1, ' ', false, ordered_json::error_handler_t::replace))
            .run();
        Stmt insert(_db, "INSERT INTO search_pages (text, doc_id, page) VALUES (?, ?, ?)");
        for (const auto& p : pages) {
            if (_external) break;
            if (p.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            insert.bind(1, p.text).bind(2, doc.id).bind(3, p.page).run();
        }
        Stmt vec(_db, "INSERT OR REPLACE INTO search_vectors (doc_id, page, model, vec) VALUES (?, ?, ?, ?)");
        for (std::size_t i = 0; i < vectors.size() && i < pages.size(); ++i) {
            vec.bind(1, doc.id)
                .bind(2, pages[i].page)
                .bind(3, *model)
                .bindBlob(4, vectors[i].data(), static_cast<int>(vectors[i].size() * sizeof(float)))
                .run();
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    for (auto it = _vectors.begin(); it != _vectors.end();) {
        it = it->first.first == doc.id ? _vectors.erase(it) : std::next(it);
    }
    if (model && _vectorsLoaded && _vectorModel == *model) {
        for (std::size_t i = 0; i < vectors.size() && i < pages.size(); ++i) {
            _vectors[{doc.id, pages[i].page}] = vectors[i];
        }
    }
    return warnings;
}

void SearchIndex::setResolver(Resolver resolver) {
    std::lock_guard lock(_mutex);
    _resolver = std::move(resolver);
}

void SearchIndex::updateDocument(const IndexedDocument& doc) {
    std::lock_guard lock(_mutex);
    Stmt(_db, "UPDATE search_documents SET name = ?, path = ?, metadata = ? WHERE doc_id = ?")
        .bind(1, doc.name)
        .bind(2, doc.path)
        .bind(3, doc.metadata.dump(-1, ' ', false, ordered_json::error_handler_t::replace))
        .bind(4, doc.id)
        .run();
}

void SearchIndex::removeDocument(const std::string& id) {
    std::lock_guard lock(_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        if (!_external) Stmt(_db, "DELETE FROM search_pages WHERE doc_id = ?").bind(1, id).run();
        Stmt(_db, "DELETE FROM search_vectors WHERE doc_id = ?").bind(1, id).run();
        Stmt(_db, "DELETE FROM search_documents WHERE doc_id = ?").bind(1, id).run();
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    for (auto it = _vectors.begin(); it != _vectors.end();) {
        it = it->first.first == id ? _vectors.erase(it) : std::next(it);
    }
}

std::size_t SearchIndex::documentCount() {
    std::lock_guard lock(_mutex);
    Stmt s(_db, "SELECT COUNT(*) FROM search_documents");
    return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
}

std::string SearchIndex::engineLabel() {
    std::optional<std::string> model;
    if (_runtime) {
        try {
            model = _runtime->snapshot().embeddingModel;
        } catch (const std::exception&) {
        }
    }
    return model ? "SQLite FTS5 + " + *model : "SQLite FTS5 (BM25)";
}

void SearchIndex::loadVectors(const std::string& model) {
    if (_vectorsLoaded && _vectorModel == model) return;
    _vectors.clear();
    Stmt s(_db, "SELECT doc_id, page, vec FROM search_vectors WHERE model = ?");
    s.bind(1, model);
    while (s.step()) {
        std::vector<float> v(static_cast<std::size_t>(s.bytes(2)) / sizeof(float));
        if (!v.empty()) std::memcpy(v.data(), s.blob(2), v.size() * sizeof(float));
        _vectors[{s.text(0), s.integer(1)}] = std::move(v);
    }
    _vectorModel = model;
    _vectorsLoaded = true;
}

std::vector<std::pair<std::string, int>> SearchIndex::vectorRanking(const std::string& query, const std::string& model,
                                                                     std::size_t limit) {
    std::vector<float> q;
    try {
        auto rows = _runtime->client().embed(model, {cutUtf8(query, kEmbedChars)}, std::chrono::seconds(20));
        if (rows.empty()) return {};
        q = unit(std::move(rows[0]));
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::pair<float, std::pair<std::string, int>>> scored;
    {
        std::lock_guard lock(_mutex);
        loadVectors(model);
        scored.reserve(_vectors.size());
        for (const auto& [key, v] : _vectors) {
            if (v.size() != q.size()) continue;
            float dot = 0;
            for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * q[i];
            // Near-orthogonal pages say nothing about the query; leave them to the text ranking.
            if (dot >= kMinSimilarity) scored.push_back({dot, key});
        }
    }
    const auto n = std::min(limit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<std::string, int>> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(scored[i].second);
    return out;
}

std::vector<PageHit> SearchIndex::search(const std::string& query, int limit) {
    if (limit <= 0) return {};
    const auto fts = ftsQuery(cutUtf8(query, 4000));
    const std::size_t candidates = static_cast<std::size_t>(std::max(limit * 4, 24));

    std::optional<std::string> model;
    if (_runtime) {
        try {
            model = _runtime->snapshot().embeddingModel;
        } catch (const std::exception&) {
        }
    }
    std::vector<std::pair<std::string, int>> byVector;
    if (model) byVector = vectorRanking(query, *model, candidates);

    std::lock_guard lock(_mutex);
    std::vector<std::pair<std::string, int>> byText;
    std::map<std::pair<std::string, int>, std::string> snippets;
    if (!fts.empty()) {
        const auto sql = "SELECT doc_id, page, snippet(" + _pages + ", " + std::to_string(_textColumn) +
                         ", '', '', ' … ', 40) FROM " + _pages + " WHERE " + _pages + " MATCH ? ORDER BY bm25(" +
                         _pages + ") LIMIT ?";
        Stmt s(_db, sql.c_str());
        s.bind(1, fts).bind(2, static_cast<int>(candidates));
        while (s.step()) {
            std::pair<std::string, int> key{s.text(0), s.integer(1)};
            snippets[key] = s.text(2);
            byText.push_back(std::move(key));
        }
    }
    // Reciprocal rank fusion: robust to the two scores living on different scales.
    std::map<std::pair<std::string, int>, double> fused;
    for (std::size_t i = 0; i < byText.size(); ++i) fused[byText[i]] += 1.0 / (kRrfK + 1 + static_cast<double>(i));
    for (std::size_t i = 0; i < byVector.size(); ++i) {
        fused[byVector[i]] += 1.0 / (kRrfK + 1 + static_cast<double>(i));
    }
    std::vector<std::pair<double, std::pair<std::string, int>>> ranked;
    // Text matches first among equals: they are the ones the user can see in the snippet.
    for (const auto& k : byText) ranked.push_back({fused[k], k});
    for (const auto& k : byVector) {
        if (!snippets.count(k)) ranked.push_back({fused[k], k});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (ranked.size() > static_cast<std::size_t>(limit)) ranked.resize(static_cast<std::size_t>(limit));

    std::vector<PageHit> hits;
    const auto resolver = _resolver;
    Stmt doc(_db, "SELECT name, path, metadata FROM search_documents WHERE doc_id = ?");
    // The archive's table holds ids as integers; compare as text either way.
    const auto pageSql = "SELECT text FROM " + _pages + " WHERE CAST(doc_id AS TEXT) = ? AND page = ?";
    Stmt page(_db, pageSql.c_str());
    for (const auto& [score, key] : ranked) {
        PageHit h;
        h.score = score;
        h.page = key.second;
        h.document.id = key.first;
        if (resolver) {
            auto current = resolver(key.first);
            if (!current) continue;
            h.document = std::move(*current);
            h.document.id = key.first;
        } else {
            doc.bind(1, key.first);
            if (doc.step()) {
                h.document.name = doc.text(0);
                h.document.path = doc.text(1);
                h.document.metadata = parseMetadata(doc.text(2));
            }
            doc.reset();
        }
        page.bind(1, key.first).bind(2, key.second);
        if (page.step()) h.text = page.text(0);
        page.reset();
        auto sn = snippets.find(key);
        h.snippet = sn != snippets.end() ? sn->second : cutUtf8(h.text, 300);
        if (h.document.name.empty()) continue; // page of a document removed meanwhile
        hits.push_back(std::move(h));
    }
    return hits;
}
