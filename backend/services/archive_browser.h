#pragma once

#include "core/result.h"
#include "records/document_records.h"
#include "store/store.h"

#include <memory>
#include <mutex>
#include <string>

// The archive as the dashboard browses it: every record at once, one folder's subfolders
// and files, or one document's page texts.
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
    // {"queue": [records waiting in manual review]}, as JSON text.
    std::string reviewQueue() const;

    // {"path", "folders": [{name, path}], "files": [records]} of one folder. rel: a folder
    // below the archive root ("/" or "\" separated; empty: the root).
    Result<Json> folder(std::string rel) const;

    // {"id", "pages": [{page, text, source}]}: the text of each page as stored (search and
    // the assistant read the same), and what read it (the text layer or OCR).
    Result<Json> pages(int64_t id) const;

private:
    Store& _store;
    const DocumentRecords& _records;
    std::mutex _mu;
    uint64_t _revision = 0;
    std::shared_ptr<const std::string> _plain;
    std::shared_ptr<const std::string> _gzip;
};
