#pragma once

#include "pipeline/document_pipeline.h"

#include <functional>
#include <string>

// What people do with filed documents: approve or reject one waiting in manual review,
// re-process, delete, and undo the last filing. Each change of place goes through one
// move-or-update step (journalled move when the folder changes, row update otherwise). A
// document's page texts and embeddings leave the search index with its row, and are made
// anew when it is re-processed.
class ReviewActions {
public:
    explicit ReviewActions(DocumentPipeline& pipeline) : _p(pipeline) {}

    Result<Filed> approve(const std::string& fileName, const Json& metadata);
    // The archived file of a document waiting in manual review (GET /api/triage/pdf).
    Result<std::filesystem::path> pendingFile(const std::string& fileName);
    Result<Filed> reject(const std::string& fileName);
    Result<Filed> reprocess(int64_t id);
    Result<Filed> remove(int64_t id, bool deleteFile);
    // Moves the last filed document back: into the inbox it came from (pausing the watcher
    // first, so it is not taken again at once) or, for a reviewed or uploaded one, back into
    // manual review. Filed::dest is where it went; toInbox says which.
    Result<Filed> undoLast(bool& toInbox, const std::function<void()>& pauseWatcher);

private:
    // Writes `row` (the new state of `doc`) in place when it stays in `folder`'s current
    // folder, else moves the file there with the journal. `verb` words the failure.
    Result<Filed> moveOrUpdate(const DocumentRow& doc, DocumentRow row, const std::string& folder,
                               const std::string& verb);
    // Deletes the archived file of `doc` only when it is the file that was filed: no link in
    // its place, same size and SHA-256, checked now. Otherwise nothing is deleted and the
    // refusal is logged. A file already gone counts as deleted.
    Result<> removeFiledFile(const DocumentRow& doc);

    DocumentPipeline& _p;
};
