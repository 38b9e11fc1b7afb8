#pragma once

#include "platform/file_identity.h"
#include "store/store.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class ActivityLog;

// One journalled move of a file into place.
struct FileOp {
    std::string op = "file"; // "file" (inbox/upload -> archive), "move" (inside the archive), "restore"
    std::filesystem::path src;
    std::filesystem::path destFolder; // absolute
    std::string destName;             // wished name; a numbered copy when taken
    std::string sha256;               // expected content of src
    std::optional<int64_t> docId;     // row to update or (without doc) delete
    std::optional<DocumentRow> doc;   // row to write; name and folder are filled in
    bool deleteSource = true;
    // The source is followed by what it is, not by its name: renamed or moved below this
    // folder during the filing, it is still the original that is deleted afterwards.
    std::filesystem::path followWithin;
};

struct FileResult {
    bool ok = false;
    std::string error;
    // Why the source is still there after a verified copy: it could not be deleted (then it
    // is remembered and not filed again while unchanged) or it changed in the meantime.
    std::string sourceKept;
    bool sourceChanged = false;
    std::filesystem::path dest;
    int64_t docId = 0;
    std::optional<DocumentRow> doc;
};

// Crash-safe filing: journal the intent -> copy to a temporary name -> flush -> verify
// SHA-256 -> publish under the final name without replacing anything -> commit the
// database change together with the journal -> delete the source, only while it still holds
// the content that was copied -> close the journal. recover() finishes or rolls back
// whatever a crash left open.
class Filer {
public:
    // folderOf: archive-relative folder text for an absolute folder (for the document row).
    Filer(Store& store, std::function<std::string(const std::filesystem::path&)> folderOf)
        : _store(store), _folderOf(std::move(folderOf)) {}

    // Test seam: called with the name of each step once it is done ("intent", "copied",
    // "published", "committed", "deleted"); throwing from it simulates a crash there.
    std::function<void(const std::string& step)> stepHook;

    FileResult run(FileOp op);
    // Returns the number of entries it closed.
    int recover(ActivityLog* log);

private:
    // The file of an uncommitted entry was filed again by a later filing.
    bool filedAgain(const JournalEntry& e);
    struct SourceRemoval {
        bool kept = false;    // still there and could not be deleted
        bool changed = false; // holds other content now: left for a later filing
        std::string reason;
    };
    SourceRemoval removeSource(const std::filesystem::path& src, const std::string& sha256,
                               const std::optional<FileIdentity>& identity = {},
                               const std::filesystem::path& followWithin = {});

    Store& _store;
    std::function<std::string(const std::filesystem::path&)> _folderOf;
};
