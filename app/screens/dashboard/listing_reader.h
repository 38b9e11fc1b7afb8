#pragma once

// Reads the backend's archive listings straight from the reply's bytes into the records
// the Command Center keeps, with no JSON tree in between (see json_events.h): a listing
// of 10,000 documents is read in a few frames, and the texts records repeat (metadata
// keys, statuses, an absolute path equal to the routed path) are made once and shared.
//
// The rules are those of a decoded body: a field that is missing or null is none, any
// other value is kept in its text form (a JSON string as is, anything else as JSON
// text), `metadata` counts only as an object, and of keys given twice the last wins.
// Bytes that are not JSON, or a listing of the wrong shape, throw std::runtime_error.

#include "screens/dashboard/dashboard_state.h"

#include <QByteArrayView>

struct ArchiveListing {
    QList<FolderRecord> folders;
    QList<DocumentRecord> files;
};

namespace ListingReader {

// A body {"folders": [...], "files": [...]}; either list may be missing or null. The
// recursive listing's folders are not read.
ArchiveListing readHistory(QByteArrayView body);
ArchiveListing readFolder(QByteArrayView body);
// One document record given as JSON text (an object).
DocumentRecord readRecord(QByteArrayView json);

} // namespace ListingReader
