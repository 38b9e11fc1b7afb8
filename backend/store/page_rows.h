#pragma once

#include "store/sqlite.h"

#include <cstdint>
#include <string>

// One page's text as a row of the `pages` table, which both the store (page texts kept with a
// document) and the search index (its full-text pages) write.
inline void insertPageText(SqliteConnection& db, int64_t docId, int page, const std::string& text) {
    db.prepare("INSERT INTO pages (doc_id, page, text) VALUES (?1, ?2, ?3)")
        .bind(1, docId)
        .bind(2, page)
        .bind(3, text)
        .run();
}
