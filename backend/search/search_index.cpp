/*
 * Keeps a SQLite full-text index of document pages, optional per-page embedding vectors from the
 * Ollama runtime, and a table of each document's name, path and metadata. indexDocument and
 * indexEmbeddings request embeddings before taking the mutex, then write inside one transaction.
 * search ranks text candidates with BM25 over the question's telling words and fuses that order
 * with vector similarity by reciprocal rank fusion. It then resolves each hit's document through
 * the resolver, or through the stored table when none is set. terms and pageTotal take no lock;
 * search calls them while it holds _mutex.
 */
#include "search/search_index.h"

#include "ollama/ollama_runtime.h"
#include "store/page_rows.h"
#include "store/store.h"
#include "util/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

// Page text sent for an embedding; enough for its topic.
constexpr std::size_t kEmbedChars = 2000;
// kRrfK damps the gaps between ranks in fusion. Rank 0 scores 1/61 and rank 5 scores 1/66, so a
// page at rank 5 on both lists (about 0.030) beats a page at the top of only one (about 0.016).
constexpr int kRrfK = 60;
// Vectors are stored at unit length, so a dot product is cosine similarity; pages below 0.2 are
// not counted as found by meaning.
constexpr float kMinSimilarity = 0.2f;
// Up to this many matching pages a question's words are all ranked (a few milliseconds).
constexpr int64_t kRankEverything = 20000;

// Scales the vector to unit length so that dot products give cosine similarity; an all-zero vector
// is returned unchanged.
std::vector<float> unit(std::vector<float> v) {
    double n = 0;
    for (float x : v) n += double(x) * x;
    if (n > 0) {
        const double inv = 1.0 / std::sqrt(n);
        for (auto& x : v) x = static_cast<float>(x * inv);
    }
    return v;
}

using strings::cutUtf8;

ordered_json parseMetadata(const std::string& s) {
    // Parses without exceptions: invalid text or a non-object both give an empty object.
    auto j = ordered_json::parse(s, nullptr, false);
    return j.is_object() ? j : ordered_json::object();
}

std::optional<int64_t> docId(const std::string& id) {
    // Only 1 to 18 decimal digits are accepted, which always fits int64, so stoll cannot overflow.
    // For example, "42" gives 42, while "-1" and "4a" give nothing.
    if (id.empty() || id.size() > 18) return std::nullopt;
    for (char c : id)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(id);
}

int64_t requireId(const std::string& id) {
    auto n = docId(id);
    if (!n) throw std::invalid_argument("search index: document ids are whole numbers, not '" + id + "'");
    return *n;
}

// For example, lease and deposit joined with " OR " give "lease" OR "deposit", with each word in
// double quotes.
std::string quoted(const std::vector<std::string>& words, const char* op) {
    std::string q;
    for (const auto& w : words) {
        if (!q.empty()) q += op;
        q += "\"" + w + "\""; // words hold no quotes, so the query cannot carry FTS syntax
    }
    return q;
}

// The index's own tokenizer (porter over unicode61), so that terms are looked up the way
// the table stores them.
class Tokenizer {
public:
    // Gets the fts5_api pointer through SELECT fts5(?1) with a bound pointer, then creates a
    // porter tokenizer over unicode61 with diacritics removed. Any failure leaves _tok null, and
    // token then returns words unchanged.
    explicit Tokenizer(sqlite3* db) {
        fts5_api* api = nullptr;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_pointer(s, 1, reinterpret_cast<void*>(&api), "fts5_api_ptr", nullptr);
            sqlite3_step(s);
        }
        sqlite3_finalize(s);
        void* ud = nullptr;
        if (!api || api->xFindTokenizer(api, "porter", &ud, &_api) != SQLITE_OK) return;
        const char* args[] = {"unicode61", "remove_diacritics", "2"};
        if (_api.xCreate(ud, args, 3, &_tok) != SQLITE_OK) _tok = nullptr;
    }
    ~Tokenizer() {
        if (_tok) _api.xDelete(_tok);
    }
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The first token of a word; the word itself when no tokenizer is at hand.
    std::string token(const std::string& word) {
        if (!_tok) return word;
        std::string out;
        // Keeps only the first token emitted; FTS5_TOKENIZE_QUERY asks for query-time
        // tokenization, as a MATCH would use.
        auto cb = [](void* ctx, int, const char* t, int n, int, int) {
            auto* o = static_cast<std::string*>(ctx);
            if (o->empty()) o->assign(t, static_cast<size_t>(n));
            return SQLITE_OK;
        };
        _api.xTokenize(_tok, &out, FTS5_TOKENIZE_QUERY, word.data(), static_cast<int>(word.size()), cb);
        return out.empty() ? word : out;
    }

private:
    fts5_tokenizer _api{};
    Fts5Tokenizer* _tok = nullptr;
};

} // namespace

SearchIndex::SearchIndex(const std::string& dbPath, std::shared_ptr<OllamaRuntime> runtime)
    : _runtime(std::move(runtime)) {
    _db = std::make_unique<SqliteConnection>(dbPath, false);
    // WAL journaling lets readers on other connections continue while this connection writes.
    _db->exec("PRAGMA journal_mode=WAL");
    // Embeddings can be made again; a power cut may lose the last ones, a crash none.
    _db->exec("PRAGMA synchronous=NORMAL");
    Store::migrate(*_db);
}

// Splits on ASCII characters that are not alphanumeric, lowercases ASCII, and keeps bytes 0x80 and
// above inside words, so UTF-8 words stay whole. Words under two bytes, stop words and repeats are
// dropped, and collection stops at 24 words. For example, "What is the lease deposit?" gives lease
// and deposit.
std::vector<std::string> SearchIndex::queryWords(const std::string& text) {
    static const std::set<std::string> stop = {
        "a",     "an",   "and",  "are",  "as",    "at",    "be",     "by",    "can",  "do",   "does",  "for",
        "from",  "have", "how",  "i",    "in",    "is",    "it",     "me",    "my",   "of",   "on",    "or",
        "our",   "show", "that", "the",  "their", "there", "this",   "to",    "was",  "what", "when",  "where",
        "which", "who",  "why",  "with", "you",   "your",  "all",    "any",   "list", "tell", "about", "please",
        "find",  "give", "we",   "were", "will",  "would", "should", "could", "did",  "has",  "had",   "been",
        "much",  "many", "than", "then", "them",  "they",  "these",  "those", "into", "over", "under", "its"};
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
    return words;
}

std::vector<std::string> SearchIndex::wordsHeld(const std::string& question, const std::string& pageText) {
    // Locked because the tokenizer is created on the shared connection.
    std::lock_guard lock(_mutex);
    Tokenizer tokenizer(_db->handle());
    std::map<std::string, std::string> page; // token -> the word as the page first writes it
    std::string word;
    auto flush = [&] {
        // emplace keeps the first spelling when later page words reduce to the same token.
        if (!word.empty()) page.emplace(tokenizer.token(word), word);
        word.clear();
    };
    for (unsigned char c : pageText) {
        if (std::isalnum(c) || c >= 0x80) word += static_cast<char>(std::tolower(c));
        else flush();
    }
    flush();
    std::vector<std::string> held;
    for (const auto& w : queryWords(question))
        if (auto it = page.find(tokenizer.token(w)); it != page.end()) held.push_back(it->second);
    return held;
}

std::string SearchIndex::ftsQuery(const std::string& text) { return quoted(queryWords(text), " OR "); }

std::string SearchIndex::allWordsQuery(const std::string& text) {
    std::string q = quoted(queryWords(text), " AND ");
    // A last character that is not whitespace counts as a word still being typed, so the last word
    // becomes a prefix match. For example, "lease dep" gives "lease" AND "dep"*.
    const bool typing = !text.empty() && !std::isspace(static_cast<unsigned char>(text.back()));
    if (!q.empty() && typing) q += "*";
    return q;
}

std::vector<std::pair<std::string, int>> SearchIndex::documentsWithText(const std::string& text, int limit) {
    std::vector<std::pair<std::string, int>> out;
    const std::string match = allWordsQuery(text);
    if (match.empty() || limit <= 0) return out;
    std::lock_guard lock(_mutex);
    auto s = _db->prepare(
        "SELECT doc_id, MIN(page) FROM pages WHERE pages MATCH ?1 GROUP BY doc_id ORDER BY doc_id LIMIT ?2");
    s.bind(1, match).bind(2, limit);
    while (s.step()) out.emplace_back(std::to_string(s.integer(0)), static_cast<int>(s.integer(1)));
    return out;
}

std::optional<std::string> SearchIndex::embeddingModel() {
    if (!_runtime) return std::nullopt;
    try {
        // A snapshot that throws is treated as having no embedding model.
        return _runtime->snapshot().embeddingModel;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::vector<float>> SearchIndex::embed(const std::string& model, const std::vector<PageText>& pages,
                                                   const std::string& name, std::vector<std::string>& warnings) {
    std::vector<std::vector<float>> vectors;
    std::vector<std::string> inputs;
    for (const auto& p : pages) inputs.push_back(cutUtf8(p.text, kEmbedChars));
    try {
        // Pages are sent in batches of 16. One failed batch clears every vector, so the document
        // gets none rather than a partial set, and a warning names it.
        for (std::size_t i = 0; i < inputs.size(); i += 16) {
            std::vector<std::string> batch(inputs.begin() + static_cast<std::ptrdiff_t>(i),
                                           inputs.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(i + 16, inputs.size())));
            for (auto& v : _runtime->client().embed(model, batch)) vectors.push_back(unit(std::move(v)));
        }
    } catch (const std::exception& e) {
        vectors.clear();
        warnings.push_back("Embeddings skipped for " + name + ": " + e.what());
    }
    return vectors;
}

void SearchIndex::writeEmbeddings(int64_t id, const std::string& model, const std::vector<PageText>& pages,
                                  const std::vector<std::vector<float>>& vectors) {
    // Old vectors are deleted first, so a document with fewer pages, or one whose embedding failed
    // (no vectors), leaves no stale rows.
    _db->prepare("DELETE FROM page_vectors WHERE doc_id = ?1").bind(1, id).run();
    // vectors[i] belongs to pages[i] because embed keeps the page order.
    for (std::size_t i = 0; i < vectors.size() && i < pages.size(); ++i) {
        _db->prepare("INSERT OR REPLACE INTO page_vectors (doc_id, page, model, vec) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, id)
            .bind(2, pages[i].page)
            .bind(3, model)
            .bindBlob(4, vectors[i].data(), vectors[i].size() * sizeof(float))
            .run();
    }
}

std::vector<std::string> SearchIndex::indexDocument(const IndexedDocument& doc, const std::vector<PageText>& pages) {
    const int64_t id = requireId(doc.id);
    std::vector<std::string> warnings;
    const auto model = embeddingModel();
    std::vector<std::vector<float>> vectors;
    // Embeddings are requested before the lock, so slow model calls do not hold up other index
    // users.
    if (model) vectors = embed(*model, pages, doc.name, warnings);

    std::lock_guard lock(_mutex);
    // Page text, the document row and the vectors are replaced together in one transaction.
    Transaction tx(*_db);
    _db->prepare("DELETE FROM pages WHERE doc_id = ?1").bind(1, id).run();
    for (const auto& p : pages) {
        // Blank pages get no text row.
        if (p.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        insertPageText(*_db, id, p.page, p.text);
    }
    _db->prepare("INSERT OR REPLACE INTO search_documents (doc_id, name, path, metadata) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, id)
        .bind(2, doc.name)
        .bind(3, doc.path)
        .bind(4, doc.metadata.dump(-1, ' ', false, ordered_json::error_handler_t::replace))
        .run();
    if (model) writeEmbeddings(id, *model, pages, vectors);
    tx.commit();
    return warnings;
}

std::vector<std::string> SearchIndex::indexEmbeddings(const std::string& idText, const std::string& name,
                                                      const std::vector<PageText>& pages) {
    // Refreshes only the vectors; the page text and the document row stay as they were.
    const int64_t id = requireId(idText);
    std::vector<std::string> warnings;
    const auto model = embeddingModel();
    if (!model) return warnings;
    auto vectors = embed(*model, pages, name, warnings);
    std::lock_guard lock(_mutex);
    Transaction tx(*_db);
    writeEmbeddings(id, *model, pages, vectors);
    tx.commit();
    return warnings;
}

void SearchIndex::setResolver(Resolver resolver) {
    std::lock_guard lock(_mutex);
    _resolver = std::move(resolver);
}

void SearchIndex::updateDocument(const IndexedDocument& doc) {
    std::lock_guard lock(_mutex);
    _db->prepare("UPDATE search_documents SET name = ?1, path = ?2, metadata = ?3 WHERE doc_id = ?4")
        .bind(1, doc.name)
        .bind(2, doc.path)
        .bind(3, doc.metadata.dump(-1, ' ', false, ordered_json::error_handler_t::replace))
        .bind(4, requireId(doc.id))
        .run();
}

void SearchIndex::removeDocument(const std::string& idText) {
    // A non-numeric id cannot be in the index, so it is ignored here instead of throwing as
    // requireId does.
    const auto id = docId(idText);
    if (!id) return;
    std::lock_guard lock(_mutex);
    Transaction tx(*_db);
    _db->prepare("DELETE FROM pages WHERE doc_id = ?1").bind(1, *id).run();
    _db->prepare("DELETE FROM page_vectors WHERE doc_id = ?1").bind(1, *id).run();
    _db->prepare("DELETE FROM search_documents WHERE doc_id = ?1").bind(1, *id).run();
    tx.commit();
}

std::size_t SearchIndex::documentCount() {
    std::lock_guard lock(_mutex);
    auto s = _db->prepare("SELECT COUNT(*) FROM search_documents");
    return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
}

std::size_t SearchIndex::embeddingCount() {
    std::lock_guard lock(_mutex);
    auto s = _db->prepare("SELECT COUNT(*) FROM page_vectors");
    return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
}

std::string SearchIndex::engineLabel() {
    const auto model = embeddingModel();
    return model ? "SQLite FTS5 + " + *model : "SQLite FTS5 (BM25)";
}

int64_t SearchIndex::pageTotal() {
    // Any commit on the file moves data_version; between commits the count stands.
    auto v = _db->prepare("PRAGMA data_version");
    v.step();
    const int64_t version = v.integer(0);
    if (_pageTotal < 0 || version != _pageTotalAt) {
        // pages_docsize has one row per indexed page, so its count is the page total.
        auto s = _db->prepare("SELECT COUNT(*) FROM pages_docsize");
        s.step();
        _pageTotal = s.integer(0);
        _pageTotalAt = version;
    }
    return _pageTotal;
}

// pages_terms is read for each token's page count; a token that is not in the index leaves pages
// at 0.
std::vector<SearchIndex::Term> SearchIndex::terms(const std::string& query) {
    std::vector<Term> out;
    std::set<std::string> seen;
    Tokenizer tokenizer(_db->handle());
    for (const auto& w : queryWords(query)) {
        Term t{w, tokenizer.token(w), 0};
        // Words the index cannot tell apart ("MÜLLER" and "müller", "invoice" and "invoices")
        // are one term: each again would weigh the same pages twice.
        if (!seen.insert(t.token).second) continue;
        auto s = _db->prepare("SELECT doc FROM pages_terms WHERE term = ?1");
        s.bind(1, t.token);
        if (s.step()) t.pages = s.integer(0);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<PageHit> SearchIndex::search(const std::string& query, int limit) {
    if (limit <= 0) return {};
    const std::string text = cutUtf8(query, 4000);
    // At least 24 candidates, otherwise four times the limit: limit 6 gives 24, and limit 10 gives
    // 40.
    const auto candidates = static_cast<int64_t>(std::max(limit * 4, 24));
    const auto model = embeddingModel();
    std::vector<float> queryVector;
    if (model) {
        try {
            // The query embedding gets a 20-second limit; if it fails or times out, search goes on
            // with text alone.
            auto rows = _runtime->client().embed(*model, {cutUtf8(text, kEmbedChars)}, std::chrono::seconds(20));
            if (!rows.empty()) queryVector = unit(std::move(rows[0]));
        } catch (const std::exception&) {
        }
    }

    std::lock_guard lock(_mutex);
    // A word in half of the pages or more weighs nothing in BM25 (its IDF is clamped to ~0),
    // yet ranking by it means scoring most of the archive. When the words are in many pages,
    // rank by the telling words only; when a question has none, take pages holding all its
    // words as they come.
    const int64_t total = pageTotal();
    std::vector<std::string> telling, common, all;
    int64_t matches = 0;
    for (const auto& t : terms(text)) {
        // Words that are in no page are skipped, so they neither add to matches nor block an AND
        // match.
        if (t.pages == 0) continue;
        (t.pages * 2 < total ? telling : common).push_back(t.word);
        all.push_back(t.word);
        matches += t.pages;
    }
    // When all terms together hit at most 20000 pages, every word is ranked with OR, however
    // frequent it is.
    if (matches <= kRankEverything) {
        telling = all;
        common.clear();
    }
    struct Candidate {
        int64_t rowid;
        int64_t doc;
        int page;
    };
    std::vector<Candidate> byText;
    std::string match;
    auto collect = [&](const std::string& sql) {
        auto s = _db->prepare(sql);
        s.bind(1, match).bind(2, candidates);
        while (s.step()) byText.push_back({s.integer(0), s.integer(1), static_cast<int>(s.integer(2))});
    };
    if (!telling.empty()) {
        match = quoted(telling, " OR ");
        collect("SELECT rowid, doc_id, page FROM pages WHERE pages MATCH ?1 ORDER BY bm25(pages) LIMIT ?2");
    } else if (!common.empty()) {
        match = quoted(common, " AND ");
        collect("SELECT rowid, doc_id, page FROM pages WHERE pages MATCH ?1 LIMIT ?2");
        if (byText.empty()) {
            match = quoted(common, " OR ");
            collect("SELECT rowid, doc_id, page FROM pages WHERE pages MATCH ?1 LIMIT ?2");
        }
    }

    // Re-rank the text candidates by meaning (reciprocal rank fusion); when the words found
    // too little, the closest pages by meaning join them.
    using Key = std::pair<int64_t, int>;
    std::map<Key, double> fused;
    std::map<Key, int64_t> rowOf;
    std::vector<Key> order;
    // Text rank i scores 1/(61+i); a page already seen keeps its first, best rank.
    for (std::size_t i = 0; i < byText.size(); ++i) {
        Key k{byText[i].doc, byText[i].page};
        if (fused.count(k)) continue;
        rowOf[k] = byText[i].rowid;
        fused[k] = 1.0 / (kRrfK + 1 + static_cast<double>(i));
        order.push_back(k);
    }
    if (!queryVector.empty()) {
        auto similarity = [&](const void* blob, int64_t bytes) {
            // A blob whose size differs from the query vector's scores -1, so the similarity floor
            // drops it.
            if (static_cast<std::size_t>(bytes) != queryVector.size() * sizeof(float)) return -1.0f;
            std::vector<float> v(queryVector.size());
            std::memcpy(v.data(), blob, static_cast<std::size_t>(bytes));
            float dot = 0;
            for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * queryVector[i];
            return dot;
        };
        std::vector<std::pair<float, Key>> scored;
        // With enough text candidates, only their vectors are read. Otherwise every vector of the
        // model is scanned, so pages found by meaning alone can join the results.
        if (static_cast<int64_t>(order.size()) >= limit) {
            for (const auto& k : order) {
                auto s = _db->prepare("SELECT vec FROM page_vectors WHERE doc_id = ?1 AND page = ?2 AND model = ?3");
                s.bind(1, k.first).bind(2, k.second).bind(3, *model);
                if (s.step()) scored.push_back({similarity(s.blob(0), s.bytes(0)), k});
            }
        } else {
            auto s = _db->prepare("SELECT doc_id, page, vec FROM page_vectors WHERE model = ?1");
            s.bind(1, *model);
            while (s.step())
                scored.push_back({similarity(s.blob(2), s.bytes(2)), {s.integer(0), static_cast<int>(s.integer(1))}});
        }
        // Near-orthogonal pages say nothing about the question; leave them to the text ranking.
        scored.erase(
            std::remove_if(scored.begin(), scored.end(), [](const auto& e) { return e.first < kMinSimilarity; }),
            scored.end());
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (static_cast<int64_t>(scored.size()) > candidates) scored.resize(static_cast<std::size_t>(candidates));
        for (std::size_t i = 0; i < scored.size(); ++i) {
            const Key& k = scored[i].second;
            // Pages new to the list are appended after the text matches, so the stable sort below
            // keeps text matches first on equal scores.
            if (!fused.count(k)) order.push_back(k);
            fused[k] += 1.0 / (kRrfK + 1 + static_cast<double>(i));
        }
    }
    // Text matches first among equals: they are the ones the user can see in the snippet.
    std::stable_sort(order.begin(), order.end(), [&](const Key& a, const Key& b) { return fused[a] > fused[b]; });

    std::vector<PageHit> hits;
    for (const auto& key : order) {
        if (static_cast<int>(hits.size()) >= limit) break;
        PageHit h;
        h.score = fused[key];
        h.page = key.second;
        h.document.id = std::to_string(key.first);
        if (_resolver) {
            auto current = _resolver(h.document.id);
            // When the resolver returns nothing, the hit is skipped and does not count toward
            // limit.
            if (!current) continue; // a document removed meanwhile
            h.document = std::move(*current);
            h.document.id = std::to_string(key.first);
        } else {
            auto d = _db->prepare("SELECT name, path, metadata FROM search_documents WHERE doc_id = ?1");
            d.bind(1, key.first);
            if (!d.step()) continue;
            h.document.name = d.text(0);
            h.document.path = d.text(1);
            h.document.metadata = parseMetadata(d.text(2));
        }
        if (auto row = rowOf.find(key); row != rowOf.end()) {
            // snippet works on column 2 with no highlight markers, " … " between fragments and up
            // to 40 tokens. It needs a MATCH, so the query is matched together with the rowid.
            auto p = _db->prepare("SELECT text, snippet(pages, 2, '', '', ' … ', 40) FROM pages "
                                  "WHERE pages MATCH ?1 AND rowid = ?2");
            p.bind(1, match).bind(2, row->second);
            if (p.step()) {
                h.text = p.text(0);
                h.snippet = p.text(1);
            }
        }
        // Also reached when the snippet query found no row, for example when the last match string
        // differs from the one that found this row.
        if (h.text.empty()) {
            // Found by meaning only: no row id at hand (rare, and only when words found little).
            auto p = _db->prepare("SELECT text FROM pages WHERE doc_id = ?1 AND page = ?2 LIMIT 1");
            p.bind(1, key.first).bind(2, key.second);
            if (p.step()) h.text = p.text(0);
            // Without a MATCH to build a snippet from, the start of the page text, cut to 300,
            // serves as the snippet.
            h.snippet = cutUtf8(h.text, 300);
        }
        hits.push_back(std::move(h));
    }
    return hits;
}
