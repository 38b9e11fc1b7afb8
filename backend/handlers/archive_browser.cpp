/*
 * Answers archive listings from the store's records and the archive folder on disk. everything
 * caches the full listing as a shared string, adding its gzip form on first request, keyed by the
 * store's documents revision; readers of an old body keep it alive while a new one replaces it.
 * folder reads one folder's records from the store and merges in subfolders and files found on
 * disk that have no record.
 */
#include "handlers/archive_browser.h"

#include "pipeline/path_safety.h"
#include "util/gzip.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

ArchiveBrowser::Listing ArchiveBrowser::everything(bool gzipAccepted) {
    const uint64_t rev = _store.documentsRevision();
    std::shared_ptr<const std::string> plain;
    {
        std::lock_guard lock(_mu);
        // Example: cached at revision 7 and still at 7, a gzip request gets the stored gzip copy
        // and others the plain copy. At revision 8 both are rebuilt.
        if (_plain && _revision == rev) {
            if (gzipAccepted && _gzip) return {_gzip, true};
            plain = _plain;
        }
    }
    if (!plain) {
        // Built outside the lock: a slow build never holds up answers from the cache.
        plain = std::make_shared<const std::string>("{\"path\":\"\",\"files\":" +
                                                    _records.recordsJson(_store.documentsForListing()) + "}");
    }
    std::shared_ptr<const std::string> packed;
    if (gzipAccepted) {
        // Level 1: a few milliseconds per megabyte and still about a tenth of the size.
        auto z = gzipCompress(*plain, 1);
        // An empty result from compression counts as failure, and the plain body is sent instead.
        if (!z.empty()) packed = std::make_shared<const std::string>(std::move(z));
    }
    {
        std::lock_guard lock(_mu);
        // The revision read before the build: a change during it makes the next request rebuild.
        if (_revision != rev || !_plain) {
            _revision = rev;
            _plain = plain;
            _gzip.reset();
        }
        // The gzip copy is kept only when it was made from the body now cached, so plain and gzip
        // never come from different builds.
        if (packed && _plain == plain) _gzip = packed;
    }
    if (packed) return {packed, true};
    return {plain, false};
}

ArchiveBrowser::Folder ArchiveBrowser::folder(std::string rel) const {
    Folder out;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // Only plain folder names below the archive: no "..", no absolute paths.
    std::string clean;
    size_t start = 0;
    // "<=" lets the segment after the last "/" be read. For example "a//b/./c/" becomes "a/b/c",
    // while "a/../b" or "C:/x" is refused.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string seg = rel.substr(start, end - start);
        start = end + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == ".." || seg.find(':') != std::string::npos) {
            out.error = ErrorKind::Invalid;
            out.detail = "The folder path must stay inside the archive.";
            return out;
        }
        if (!clean.empty()) clean += "/";
        clean += seg;
    }
    const fs::path& root = _records.archiveRoot();
    fs::path folder = paths::join(root, clean);
    std::error_code ec;
    // The cleaned path must still pass paths::isInside against the root and name an existing
    // directory; the root itself, an empty path, skips this check.
    if (!clean.empty() && (!paths::isInside(folder, root) || !fs::is_directory(folder, ec))) {
        out.error = ErrorKind::NotFound;
        out.detail = "Folder not found in the archive: " + clean;
        return out;
    }
    auto rows = _store.documentsInFolder(clean);
    std::set<std::string> known;
    for (const auto& row : rows) known.insert(row.name);
    Json files = Json::parse(_records.recordsJson(rows));
    std::vector<std::string> dirs, loose;
    // A read error ends the loop quietly, so an unreadable folder lists only the records the store
    // has.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = paths::toUtf8(it->path().filename());
        if (name.empty() || name[0] == '.') continue;
        std::error_code sec;
        // Symlinked folders are not offered as folders, and files that already have a record in
        // this folder are not listed twice.
        if (it->is_directory(sec) && !it->is_symlink(sec))
            dirs.push_back(name);
        else if (it->is_regular_file(sec) && !known.count(name))
            loose.push_back(name);
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(loose.begin(), loose.end());
    Json folders = Json::array();
    for (const auto& d : dirs) {
        Json f = Json::object();
        f["name"] = d;
        f["path"] = clean.empty() ? d : clean + "/" + d;
        folders.push_back(f);
    }
    // Files put there by hand have no record and no id.
    for (const auto& n : loose) {
        Json f = Json::object();
        std::string abs = paths::toUtf8(folder / paths::fromUtf8(n));
        f["name"] = n;
        f["original_name"] = n;
        f["status"] = "completed";
        f["metadata"] = Json::object();
        f["routed_path"] = DocumentRecords::routedPath(clean, n);
        f["absolute_path"] = abs;
        f["path"] = abs;
        f["subfolder"] = clean.empty() ? std::string("Root") : clean;
        files.push_back(f);
    }
    out.body = Json::object();
    out.body["path"] = clean;
    out.body["folders"] = folders;
    out.body["files"] = files;
    return out;
}
