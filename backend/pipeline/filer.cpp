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
    std::string name = paths::uniqueName(op.destFolder, op.destName, [&](const fs::path& p) {
        return _store.destinationClaimed(paths::toUtf8(p));
    });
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
    res.docId = _store.commitJournal(e);
    step("committed");
    if (op.deleteSource) {
        auto removal = removeSource(op.src, op.sha256);
        res.sourceKept = removal.kept ? removal.reason : std::string();
        res.sourceChanged = removal.changed;
    }
    step("deleted");
    _store.finishJournal(e.id);
    res.ok = true;
    res.dest = dest;
    if (op.doc) {
        res.doc = op.doc;
        res.doc->id = res.docId;
    }
    return res;
}

Filer::SourceRemoval Filer::removeSource(const fs::path& src, const std::string& sha256) {
    SourceRemoval r;
    std::error_code ec;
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

int Filer::recover(ActivityLog* log) {
    int closed = 0;
    for (auto& e : _store.openJournal()) {
        fs::path src = paths::fromUtf8(e.src), dest = paths::fromUtf8(e.dest), tmp = paths::fromUtf8(e.tmp);
        std::error_code ec;
        SourceRemoval removal;
        if (e.state == "intent") {
            auto destSha = fs::exists(dest, ec) ? sha256File(dest) : std::nullopt;
            if (destSha && *destSha == e.sha256) {
                // The verified copy was already in place: finish the filing.
                _store.commitJournal(e);
                if (e.deleteSource) removal = removeSource(src, e.sha256);
                if (log) log->warn("Recovered interrupted filing: completed " + paths::toUtf8(dest.filename()));
            } else {
                fs::remove(tmp, ec);
                if (log)
                    log->warn("Recovered interrupted filing: rolled back " + paths::toUtf8(src.filename()) +
                              " (left where it was)");
            }
        } else if (e.state == "committed") {
            auto destSha = fs::exists(dest, ec) ? sha256File(dest) : std::nullopt;
            if (e.deleteSource && destSha && *destSha == e.sha256) removal = removeSource(src, e.sha256);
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
