#include "pipeline/filer.h"

#include "core/activity_log.h"
#include "pipeline/path_safety.h"
#include "platform/durable_fs.h"
#include "util/hash.h"

namespace fs = std::filesystem;

FileResult Filer::run(FileOp op) {
    FileResult res;
    std::error_code ec;
    std::string err;
    if (!durable::createDirectories(op.destFolder, err)) {
        res.error = err;
        return res;
    }
    std::string name = paths::uniqueName(
        op.destFolder, op.destName, [&](const fs::path& p) { return _store.destinationClaimed(paths::toUtf8(p)); });
    fs::path dest = op.destFolder / paths::fromUtf8(name);
    fs::path tmp = op.destFolder / paths::fromUtf8("." + name + ".vellumar-part");
    fs::remove(tmp, ec);

    JournalEntry e;
    e.op = op.op;
    e.src = paths::toUtf8(op.src);
    e.dest = paths::toUtf8(dest);
    e.tmp = paths::toUtf8(tmp);
    e.sha256 = op.sha256;
    e.state = "intent";
    e.docId = op.docId;
    e.deleteSource = op.deleteSource;
    if (op.doc) {
        op.doc->name = name;
        op.doc->folder = _folderOf(op.destFolder);
        e.docJson = dumpJson(documentRowToJson(*op.doc));
    }
    e.id = _store.addJournal(e);
    auto step = [&](const char* s) {
        if (stepHook) stepHook(s);
    };
    step("intent");

    const auto identity = fileIdentity(op.src);
    if (!durable::copyAndFlush(op.src, tmp, err)) {
        _store.finishJournal(e.id);
        res.error = err;
        return res;
    }
    step("copied");
    auto digest = sha256File(tmp);
    if (!digest || *digest != op.sha256) {
        fs::remove(tmp, ec);
        _store.finishJournal(e.id);
        res.error = "verification failed: the copy of " + paths::toUtf8(op.src.filename()) +
                    " does not match its SHA-256 (the file changed while it was being filed)";
        return res;
    }
    if (!durable::publishNoReplace(tmp, dest, err)) {
        fs::remove(tmp, ec);
        _store.finishJournal(e.id);
        res.error = err;
        return res;
    }
    step("published");
    try {
        res.docId = _store.commitJournal(e);
    } catch (const std::exception& ex) {
        // The database could not take the change (a full disk): the copy goes again, so
        // that the original, still in place, is the one copy. Should the journal entry stay
        // open, recovery finds no copy and rolls it back.
        fs::remove(dest, ec);
        durable::flushDirectory(op.destFolder);
        try {
            _store.finishJournal(e.id);
        } catch (const std::exception&) {
        }
        res.error = std::string("the filing could not be recorded (") + ex.what() + "); nothing was moved";
        return res;
    }
    step("committed");
    if (op.deleteSource) {
        auto removal = removeSource(op.src, op.sha256, identity, op.followWithin);
        res.sourceKept = removal.kept ? removal.reason : std::string();
        res.sourceChanged = removal.changed;
        try {
            // A restart from here on must not look for the original again.
            _store.setJournalState(e.id, "source_removed");
        } catch (const std::exception&) {
        }
    }
    step("deleted");
    try {
        _store.finishJournal(e.id);
    } catch (const std::exception&) {
        // Filed and recorded; the entry left open is closed by the next recovery.
    }
    res.ok = true;
    res.dest = dest;
    if (op.doc) {
        res.doc = op.doc;
        res.doc->id = res.docId;
    }
    return res;
}

namespace {

// Where the file with this identity is now, below `root` (renamed or moved there).
std::optional<fs::path> findByIdentity(const fs::path& root, const FileIdentity& identity) {
    std::error_code ec;
    size_t looked = 0;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end && ++looked < 100000; it.increment(ec)) {
        std::error_code sec;
        if (it->is_symlink(sec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(sec)) continue;
        if (fileIdentity(it->path()) == identity) return it->path();
    }
    return std::nullopt;
}

// After a restart the identity of the original is no longer known: gone from its name, it
// is the file beside it (or below) with the filed copy's size and SHA-256.
fs::path renamedSource(const fs::path& src, const fs::path& dest, const std::string& sha256) {
    std::error_code ec;
    if (fs::exists(src, ec)) return src;
    const auto size = fs::file_size(dest, ec);
    if (ec) return src;
    size_t looked = 0;
    for (fs::recursive_directory_iterator it(src.parent_path(), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end && ++looked < 100000; it.increment(ec)) {
        std::error_code sec;
        if (it->is_symlink(sec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(sec) || it->file_size(sec) != size || sec) continue;
        if (sha256File(it->path()) == sha256) return it->path();
    }
    return src;
}

} // namespace

Filer::SourceRemoval Filer::removeSource(const fs::path& given, const std::string& sha256,
                                         const std::optional<FileIdentity>& identity, const fs::path& followWithin) {
    SourceRemoval r;
    std::error_code ec;
    fs::path src = given;
    if (identity && fileIdentity(src) != identity) {
        // Renamed or moved since it was copied: the original is where it went.
        if (auto now = findByIdentity(followWithin.empty() ? given.parent_path() : followWithin, *identity)) src = *now;
    }
    if (!fs::exists(src, ec)) return r;
    // Deleting by path alone would lose a version saved over the file since it was copied
    // (or, after a crash, a new file of the same name): only the copied content goes.
    auto now = sha256File(src);
    if (!now) {
        r.kept = true;
        r.reason = "it could not be read again to check it";
    } else if (*now != sha256) {
        r.changed = true;
        r.reason = "it changed after it was copied";
        return r;
    } else if (std::string err; !durable::removeFile(src, err)) {
        r.kept = true;
        r.reason = err;
    }
    if (r.kept) _store.rememberKeptOriginal(paths::toUtf8(src), sha256);
    return r;
}

bool Filer::filedAgain(const JournalEntry& e) {
    // A new document's entry that never committed has no row of its own: a row with the same
    // content, name and origin is a later filing of the same file.
    if (e.op != "file" || !e.docJson || e.docId) return false;
    try {
        auto row = documentRowFromJson(Json::parse(*e.docJson));
        auto earlier = _store.firstWithSha(e.sha256);
        return earlier && earlier->originalName == row.originalName && earlier->sourceKind == row.sourceKind;
    } catch (const std::exception&) {
        return false;
    }
}

int Filer::recover(ActivityLog* log) {
    int closed = 0;
    for (auto& e : _store.openJournal()) {
        fs::path src = paths::fromUtf8(e.src), dest = paths::fromUtf8(e.dest), tmp = paths::fromUtf8(e.tmp);
        std::error_code ec;
        SourceRemoval removal;
        if (e.state == "intent") {
            auto destSha = fs::exists(dest, ec) ? sha256File(dest) : std::nullopt;
            if (destSha && *destSha == e.sha256 && filedAgain(e)) {
                // The same file was filed again after this attempt failed: that filing
                // stands, this copy goes.
                fs::remove(dest, ec);
                fs::remove(tmp, ec);
                if (log)
                    log->warn("Recovered interrupted filing: " + paths::toUtf8(src.filename()) +
                              " was filed again meanwhile; the interrupted copy was removed");
            } else if (destSha && *destSha == e.sha256) {
                // The verified copy was already in place: finish the filing.
                _store.commitJournal(e);
                if (e.deleteSource)
                    removal = removeSource(e.op == "file" ? renamedSource(src, dest, e.sha256) : src, e.sha256);
                if (log) log->warn("Recovered interrupted filing: completed " + paths::toUtf8(dest.filename()));
            } else {
                fs::remove(tmp, ec);
                if (log)
                    log->warn("Recovered interrupted filing: rolled back " + paths::toUtf8(src.filename()) +
                              " (left where it was)");
            }
        } else if (e.state == "committed") {
            auto destSha = fs::exists(dest, ec) ? sha256File(dest) : std::nullopt;
            if (e.deleteSource && destSha && *destSha == e.sha256)
                removal = removeSource(e.op == "file" ? renamedSource(src, dest, e.sha256) : src, e.sha256);
            fs::remove(tmp, ec);
        }
        if (log && removal.kept)
            log->warn("The original " + e.src + " could not be removed (" + removal.reason +
                      "); it will not be filed again while it is unchanged");
        if (log && removal.changed)
            log->warn(e.src + " changed after it was copied; the new version stays where it is");
        _store.finishJournal(e.id);
        ++closed;
    }
    return closed;
}
