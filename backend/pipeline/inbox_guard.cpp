/*
 * Keeps the monitored folder apart from the service's data folder, its archive and its internal
 * folder by comparing folders' on-disk identities rather than their path text. dataFolderConflict
 * checks a candidate once and returns the message for the first rule it breaks. DataFolderFence
 * records the identities of the fenced folders when it is built and answers one folder at a time
 * during a walk.
 */
#include "pipeline/inbox_guard.h"

#include "pipeline/path_safety.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

fs::path internalFolder(const DataPaths& p) { return p.dataDir / ".vellumar"; }

} // namespace

std::optional<std::string> dataFolderConflict(const DataPaths& p, const fs::path& inbox) {
    std::error_code ec;
    // When the path cannot be made absolute and canonical, its lexically normal form is used. A
    // folder that does not exist has no identity, so that check is skipped for it.
    fs::path folder = fs::weakly_canonical(fs::absolute(inbox, ec), ec);
    if (ec) folder = inbox.lexically_normal();
    auto data = fileIdentity(p.dataDir);
    auto archive = fileIdentity(p.archiveRoot);
    auto internal = fileIdentity(internalFolder(p));
    auto self = fileIdentity(folder);
    if (self && data && *self == *data)
        return "The monitored folder cannot be the service's data folder (" + paths::toUtf8(p.dataDir) + ").";
    // The folder itself or the nearest part of it that exists, then every folder above.
    for (fs::path f = folder;; f = f.parent_path()) {
        if (auto id = fileIdentity(f)) {
            if (archive && *id == *archive)
                return "The monitored folder cannot be the archive (Organized_Archives) or a folder inside it.";
            if (internal && *id == *internal) return "The monitored folder cannot be the service's internal folder.";
        }
        // Stops at the root, where parent_path returns the path itself, or when a relative path
        // runs out.
        if (f == f.parent_path() || f.empty()) break;
    }
    if (self) {
        // Walking upwards from the data folder's parent finds the candidate among its ancestors,
        // which means the candidate contains the data folder.
        for (fs::path f = p.dataDir.parent_path();; f = f.parent_path()) {
            if (auto id = fileIdentity(f); id && *id == *self)
                return "The monitored folder cannot contain the service's data folder (" + paths::toUtf8(p.dataDir) +
                       "): archived files would be taken in again.";
            if (f == f.parent_path() || f.empty()) break;
        }
    }
    return std::nullopt;
}

DataFolderFence::DataFolderFence(const DataPaths& p) {
    // Folders missing at construction are not fenced, and identities are not looked up again
    // later.
    for (const auto& f : {p.dataDir, p.archiveRoot, internalFolder(p)})
        if (auto id = fileIdentity(f)) _fenced.push_back(*id);
}

bool DataFolderFence::blocks(const fs::path& folder) const {
    auto id = fileIdentity(folder);
    return id && std::find(_fenced.begin(), _fenced.end(), *id) != _fenced.end();
}
