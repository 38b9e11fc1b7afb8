/*
 * Serves the dashboard's archive views from the store and the document records: the full listing,
 * the review queue, one folder's contents and one document's page texts. everything() caches the
 * built listing and its gzip form under _mu, keyed by the store's documents revision, so repeated
 * requests between changes reuse one build. folder() merges the store's records for a folder with
 * what is actually on disk, and pages() reads the stored per-page text.
 */
#include "services/archive_browser.h"

#include "pipeline/path_safety.h"
#include "util/gzip.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

ArchiveBrowser::Listing ArchiveBrowser::everything(bool gzipAccepted) {
    // The revision is read before building, so a change that lands mid-build leaves the cache
    // tagged with the older revision and the next request rebuilds.
    const uint64_t rev = _store.documentsRevision();
    std::shared_ptr<const std::string> plain;
    {
        std::lock_guard lock(_mu);
        if (_plain && _revision == rev) {
            // A cache hit for a gzip-accepting client with a packed body returns at once;
            // otherwise the cached plain body is reused and only compression is left to do.
            if (gzipAccepted && _gzip) return {_gzip, true};
            plain = _plain;
        }
    }
    if (!plain) {
        // Built outside the lock: a slow build never holds up answers from the cache.
        plain = std::make_shared<const std::string>(
            "{\"path\":\"\",\"files\":" + _records.recordsJson(_store.documentsForListing()) + "}");
    }
    std::shared_ptr<const std::string> packed;
    if (gzipAccepted) {
        // Level 1: a few milliseconds per megabyte and still about a tenth of the size.
        auto z = gzipCompress(*plain, 1);
        // An empty result from gzipCompress means no packed body, so the answer falls back to
        // plain with gzip=false.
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
        // The packed body is attached only when the cached plain body is the very object that was
        // compressed, so the gzip form never pairs with a different build; for example, a second
        // request at the same revision finds _plain without _gzip, compresses it and fills _gzip.
        if (packed && _plain == plain) _gzip = packed;
    }
    if (packed) return {packed, true};
    return {plain, false};
}

std::string ArchiveBrowser::reviewQueue() const {
    return "{\"queue\":" + _records.recordsJson(_store.documentsForListing("pending_review")) + "}";
}

Result<Json> ArchiveBrowser::folder(std::string rel) const {
    // Backslashes become slashes first, so "a\b/./c" normalises to "a/b/c"; a segment with ':' is
    // refused like "..".
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // Only plain folder names below the archive: no "..", no absolute paths.
    std::string clean;
    for (const auto& seg : paths::segments(rel)) {
        if (seg == ".") continue;
        if (seg == ".." || seg.find(':') != std::string::npos)
            return {ErrorKind::Invalid, "The folder path must stay inside the archive."};
        if (!clean.empty()) clean += "/";
        clean += seg;
    }
    const fs::path& root = _records.archiveRoot();
    fs::path folder = paths::join(root, clean);
    std::error_code ec;
    // An empty clean path is the root itself and skips the existence check.
    if (!clean.empty() && (!paths::isInside(folder, root) || !fs::is_directory(folder, ec)))
        return {ErrorKind::NotFound, "Folder not found in the archive: " + clean};
    auto rows = _store.documentsInFolder(clean);
    std::set<std::string> known;
    // Names that already have a record are remembered so the same file is not listed again as a
    // loose file.
    for (const auto& row : rows) known.insert(row.name);
    Json files = Json::parse(_records.recordsJson(rows));
    std::vector<std::string> dirs, loose;
    // A directory read error ends the loop quietly; the answer then holds only the store's
    // records.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = paths::toUtf8(it->path().filename());
        // Entries whose names start with '.' are hidden.
        if (name.empty() || name[0] == '.') continue;
        std::error_code sec;
        // Symlinked directories are not offered as subfolders.
        if (it->is_directory(sec) && !it->is_symlink(sec)) dirs.push_back(name);
        else if (it->is_regular_file(sec) && !known.count(name)) loose.push_back(name);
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
        // Loose files at the root report "Root" as their subfolder.
        f["subfolder"] = clean.empty() ? std::string("Root") : clean;
        files.push_back(f);
    }
    Json out = Json::object();
    out["path"] = clean;
    out["folders"] = folders;
    out["files"] = files;
    return out;
}

Result<Json> ArchiveBrowser::pages(int64_t id) const {
    if (!_store.document(id)) return {ErrorKind::NotFound, "Document " + std::to_string(id) + " not found."};
    Json pages = Json::array();
    for (const auto& p : _store.pages(id)) {
        Json page = Json::object();
        page["page"] = p.page;
        page["text"] = p.text;
        page["source"] = p.ocr ? "ocr" : "text";
        pages.push_back(std::move(page));
    }
    Json out = Json::object();
    // The id is answered as text, like the listing's record ids.
    out["id"] = std::to_string(id);
    out["pages"] = std::move(pages);
    return out;
}
