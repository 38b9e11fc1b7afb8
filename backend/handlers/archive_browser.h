#pragma once

#include "core/error_kind.h"
#include "records/document_records.h"
#include "store/store.h"

#include <memory>
#include <mutex>
#include <string>

// The archive as the dashboard browses it: every record at once, or one folder's
// subfolders and files.
class ArchiveBrowser {
public:
    ArchiveBrowser(Store& store, const DocumentRecords& records) : _store(store), _records(records) {}

    // {"path":"","files":[every record]}, newest first. The dashboard reloads it after
    // every change, so between changes it is served from the last build (plain and, once
    // asked for, gzip-compressed).
    struct Listing {
        std::shared_ptr<const std::string> body;
        bool gzip = false;
    };
    Listing everything(bool gzipAccepted);

    struct Folder {
        ErrorKind error = ErrorKind::None;
        std::string detail;
        Json body; // {"path", "folders": [{name, path}], "files": [records]}
    };
    // rel: a folder below the archive root ("/" or "\" separated; empty: the root).
    Folder folder(std::string rel) const;

private:
    Store& _store;
    const DocumentRecords& _records;
    std::mutex _mu;
    uint64_t _revision = 0;
    std::shared_ptr<const std::string> _plain;
    std::shared_ptr<const std::string> _gzip;
};
