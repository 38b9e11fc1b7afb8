#pragma once

#include "store/store.h"

#include <filesystem>
#include <string>
#include <vector>

// The document record as the screens read it. This is the only place it is made: single
// records, listings and the review queue all come from the same writer, so a field cannot
// differ between them.
//
//   id (text), name, filename, original_name, status, metadata (object, stored order),
//   routed_path ("Organized_Archives/<folder>/<name>"), absolute_path, path (both the file on
//   disk), timestamp, subfolder (the archive folder, "Root" at the top), file_size, sha256,
//   ocr_used, engine, source ("inbox" or "upload"), duplicate_of (original name or null),
//   field_sources (field key -> {"page", "boxes": [[x0,y0,x1,y1],...]} or null; {} when unknown).
class DocumentRecords {
public:
    DocumentRecords(Store& store, std::filesystem::path archiveRoot)
        : _store(store), _archiveRoot(std::move(archiveRoot)) {}

    // "Organized_Archives/<folder>/<name>" ("/"-separated, the folder left out when empty).
    static std::string routedPath(const std::string& folder, const std::string& name);
    static std::string routedPath(const DocumentRow& row) { return routedPath(row.folder, row.name); }
    // The document's file on disk.
    std::filesystem::path fileOf(const DocumentRow& row) const;
    const std::filesystem::path& archiveRoot() const { return _archiveRoot; }

    Json record(const DocumentRow& row) const;
    // The records of many rows as a JSON array text, written directly (rows from
    // Store::documentsForListing keep their metadata as stored text): listings of many
    // thousands stay fast.
    std::string recordsJson(const std::vector<DocumentRow>& rows) const;

private:
    void append(std::string& out, const DocumentRow& row, const std::string* duplicateName) const;

    Store& _store;
    std::filesystem::path _archiveRoot;
};
