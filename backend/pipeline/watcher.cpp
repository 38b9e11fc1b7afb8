/*
 * Watches the configured inbox folder and files the PDFs that land in it. On each interval a
 * poller thread lists the folder, keeps a record per file in _seen until the file's size and
 * modification time have stood still long enough, and claims stable files onto _queue. Worker
 * threads take jobs in queue order, hand them to the pipeline with a commit turn, and record
 * failures so they are tried again after growing waits. scanNow runs the same listing and checks
 * on demand and waits for its own jobs through a shared ScanBatch. The shared lists are guarded by
 * _mu, and no code takes _mu while it holds a batch's mutex.
 */
#include "pipeline/watcher.h"

#include "pipeline/inbox_guard.h"
#include "pipeline/path_safety.h"
#include "platform/file_probe.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Shared between scanNow and the workers. remaining counts claimed jobs that are not yet settled,
// results collects one entry for each filed or failed job, and cv wakes the waiting scan whenever
// remaining drops.
struct ScanBatch {
    std::mutex mu;
    std::condition_variable cv;
    size_t remaining = 0;
    Json results = Json::array();
};

namespace {

bool isPdfName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".pdf";
}

// A PDF ends with its end-of-file marker (perhaps followed by a line break or a little
// padding); a file cut off while it is still being written does not.
bool endsLikeAPdf(const fs::path& path) {
    // Reads the first five bytes for the %PDF- header, then searches the last 1024 bytes (the
    // whole file when it is smaller) for %%EOF. A file that cannot be opened or is shorter than
    // five bytes fails.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char head[5] = {};
    in.read(head, sizeof head);
    if (in.gcount() != sizeof head || std::string(head, sizeof head) != "%PDF-") return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 1024);
    in.seekg(size - tail);
    std::string end(static_cast<size_t>(tail), '\0');
    in.read(end.data(), tail);
    return end.find("%%EOF") != std::string::npos;
}

} // namespace

// Keeps references to the pipeline, schema store, log and hub, so all of them must outlive the
// watcher; no thread runs until start.
Watcher::Watcher(DocumentPipeline& pipeline, SchemaStore& schemas, ActivityLog& log, EventHub& hub, Options options)
    : _pipeline(pipeline), _schemas(schemas), _log(log), _hub(hub), _opt(options) {}

// Joins every thread before the members are destroyed.
Watcher::~Watcher() { stop(); }

void Watcher::start() {
    // A joinable poller means start has already run, so a second call does nothing.
    if (_poller.joinable()) return;
    _stopping = false;
    std::error_code ec;
    // Errors are ignored here; a missing inbox later shows up as an empty listing.
    fs::create_directories(_pipeline.paths().resolve(_schemas.current().incomingDir), ec);
    _poller = std::thread([this] { pollLoop(); });
    // hardware_concurrency may report 0, so at least one worker is always started.
    int n = _opt.workers > 0 ? _opt.workers : static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 0; i < std::max(1, n); ++i) _workers.emplace_back([this] { workLoop(); });
}

void Watcher::stop() {
    // Both condition variables are woken so that the poller and idle workers see _stopping at
    // once.
    _stopping = true;
    _cv.notify_all();
    _pollCv.notify_all();
    if (_poller.joinable()) _poller.join();
    for (auto& w : _workers)
        if (w.joinable()) w.join();
    _workers.clear();
    // Anyone still waiting on a scan gets what was done.
    std::lock_guard lock(_mu);
    for (auto& job : _queue) {
        if (!job.batch) continue;
        std::lock_guard bl(job.batch->mu);
        if (job.batch->remaining > 0) --job.batch->remaining;
        job.batch->cv.notify_all();
    }
    _queue.clear();
}

void Watcher::setActive(bool active) {
    // exchange returns the previous value, so the log line and the status event happen only on a
    // real change.
    bool was = _active.exchange(active);
    if (was != active) {
        _log.info(active ? "Watcher resumed" : "Watcher paused");
        publishStatus();
        _pollCv.notify_all();
    }
}

void Watcher::inboxChanged() {
    {
        // Dropping every record makes files in the new folder start their stability wait afresh
        // and forgets earlier failures and retry times.
        std::lock_guard lock(_mu);
        _seen.clear();
    }
    std::error_code ec;
    fs::create_directories(_pipeline.paths().resolve(_schemas.current().incomingDir), ec);
    publishStatus();
    _pollCv.notify_all();
}

// Lists the PDFs anywhere under the inbox, sorted by their path relative to it; subfolders, when
// given, receives the number of folders walked. A missing inbox, or one that dataFolderConflict
// objects to, gives an empty list.
std::vector<InboxFile> Watcher::listInbox(int* subfolders) {
    std::vector<InboxFile> out;
    int dirs = 0;
    const auto& p = _pipeline.paths();
    fs::path inbox = p.resolve(_schemas.current().incomingDir);
    std::error_code ec;
    if (!fs::is_directory(inbox, ec)) {
        if (subfolders) *subfolders = 0;
        return out;
    }
    // Whatever the configured folder is, the watcher never reads the service's own data
    // folder: archived files would be filed again and again.
    if (auto conflict = dataFolderConflict(p, inbox)) {
        std::string key = paths::toUtf8(inbox);
        bool first = false;
        {
            std::lock_guard lock(_mu);
            // _refusedInbox remembers the last refused folder, so the error is logged once for
            // each folder and not on every poll.
            first = _refusedInbox != key;
            _refusedInbox = key;
        }
        if (first) _log.error(*conflict + " Nothing is taken from it; choose another monitored folder.");
        if (subfolders) *subfolders = 0;
        return out;
    }
    DataFolderFence fence(p);
    fs::recursive_directory_iterator it(inbox, fs::directory_options::skip_permission_denied, ec), end;
    // An iteration error ends the walk with what was found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        std::string name = paths::toUtf8(entry.path().filename());
        std::error_code sec;
        if (entry.is_directory(sec)) {
            // Hidden folders, symbolic links, folders deeper than 32 levels and folders the fence
            // blocks are neither entered nor counted; disable_recursion_pending keeps the iterator
            // out of them.
            if (name.empty() || name[0] == '.' || entry.is_symlink(sec) || it.depth() > 32 ||
                fence.blocks(entry.path())) {
                it.disable_recursion_pending();
                continue;
            }
            ++dirs;
            continue;
        }
        if (!isPdfName(name) || !entry.is_regular_file(sec)) continue;
        InboxFile f;
        f.path = entry.path();
        f.name = name;
        // Backslashes become '/', so relative names read like sub/file.pdf for sorting, logs and
        // status.
        f.rel = paths::toUtf8(entry.path().lexically_relative(inbox));
        std::replace(f.rel.begin(), f.rel.end(), '\\', '/');
        f.size = static_cast<int64_t>(entry.file_size(sec));
        out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(), [](const InboxFile& a, const InboxFile& b) { return a.rel < b.rel; });
    if (subfolders) *subfolders = dirs;
    return out;
}

// Updates a file's record and says whether the file may be filed now. Any change of size or time
// resets the record and restarts the wait. A failed file waits for its retryAt; otherwise the file
// must have stood unchanged for stableFor, must not be reported by isBeingWritten, and must either
// end like a PDF or have waited incompleteFor. Called with _mu held, on a copy that the caller
// stores back.
bool Watcher::isStable(const InboxFile& f, Seen& seen, Clock::time_point now) {
    std::error_code ec;
    auto mtime = fs::last_write_time(f.path, ec);
    if (ec) return false;
    if (seen.size != f.size || seen.mtime != mtime) {
        // incompleteSaid survives the reset, so the "not a whole PDF yet" line is logged once per
        // file rather than after every time it grows.
        const bool said = seen.incompleteSaid;
        seen = Seen{};
        seen.incompleteSaid = said;
        seen.size = f.size;
        seen.mtime = mtime;
        seen.since = now;
        return false;
    }
    // A failed record with no retryAt, such as a kept original, only clears when the file changes.
    if (seen.retryAt && now >= *seen.retryAt) seen.failed = false; // time to try it again
    if (seen.failed || now - seen.since < _opt.stableFor) return false;
    if (isBeingWritten(f.path)) return false;
    // Written in pieces by a program that closes the file between them: not whole yet.
    if (now - seen.since < _opt.incompleteFor && !endsLikeAPdf(f.path)) {
        if (!seen.incompleteSaid) _log.info(f.rel + " is not a whole PDF yet; waiting for the rest of it");
        seen.incompleteSaid = true;
        return false;
    }
    return true;
}

// The caller must hold _mu. _claimed stops a path from being queued twice, by the poller or by a
// scan, until a worker has finished with it.
bool Watcher::claim(const InboxFile& f, std::shared_ptr<ScanBatch> batch) {
    if (_claimed.count(f.path)) return false;
    _claimed.insert(f.path);
    _queue.push_back({f, std::move(batch)});
    _cv.notify_one();
    return true;
}

// The directory walk runs without _mu; the lock is then taken twice, once to find new paths and
// once to rebuild the records.
void Watcher::pollOnce() {
    int dirs = 0;
    auto files = listInbox(&dirs);
    auto now = Clock::now();
    std::vector<std::string> discovered;
    {
        std::lock_guard lock(_mu);
        for (const auto& f : files)
            if (!_seen.count(f.path)) discovered.push_back(f.rel);
    }
    // Logged before the status lists them, so readers of the status never miss the line.
    if (discovered.size() == 1) _log.scan("Discovered " + discovered.front());
    else if (discovered.size() > 1)
        _log.scan("Discovered " + std::to_string(discovered.size()) + " PDFs in the monitored folder");
    {
        std::lock_guard lock(_mu);
        _snapshot = files;
        _subfolders = dirs;
        // Records are rebuilt from the current listing, so a file that leaves the folder loses its
        // record and counts as new if it comes back.
        std::map<fs::path, Seen> next;
        for (const auto& f : files) {
            // Stability is still tracked while paused and only the claim checks _active, so a file
            // that was already stable is taken on the first poll after a resume.
            Seen s = _seen.count(f.path) ? _seen[f.path] : Seen{};
            // A queued file is not judged again: during a burst that would stat and probe
            // every waiting file on every poll, with the lock held the worker needs.
            if (!_claimed.count(f.path) && isStable(f, s, now) && _active) claim(f, nullptr);
            next[f.path] = s;
        }
        _seen = std::move(next);
    }
}

void Watcher::pollLoop() {
    // A failed poll is logged and the loop carries on. The wait ends early only for stop, since
    // its predicate checks nothing else.
    while (!_stopping) {
        try {
            pollOnce();
        } catch (const std::exception& e) {
            _log.error(std::string("Watcher scan failed: ") + e.what());
        }
        std::unique_lock lock(_mu);
        _pollCv.wait_for(lock, _opt.pollInterval, [&] { return _stopping.load(); });
    }
}

// Each worker takes the front job, files it through the pipeline, then settles the file's record
// and any scan waiting on it. On stop it returns at once and leaves the rest of the queue to stop.
void Watcher::workLoop() {
    for (;;) {
        Job job;
        std::optional<CommitTurn> turn;
        {
            std::unique_lock lock(_mu);
            _cv.wait(lock, [&] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            job = std::move(_queue.front());
            _queue.pop_front();
            // Paused: files the poller queued earlier wait for the resume.
            if (!_active && !job.batch) {
                // Unclaiming lets a later poll queue the file again. Jobs from a manual scan still
                // run while the watcher is paused.
                _claimed.erase(job.file.path);
                continue;
            }
            // Taken in queue order, so commits keep that order whichever read ends first.
            turn.emplace(_order, _order.take());
        }
        // Marked failed with no retry time, so isStable holds the file back until its size or time
        // changes. A scan waiting on it is released but gets no result entry, so the scan's count
        // leaves such files out.
        if (_pipeline.isKeptOriginal(job.file.path)) {
            // Filed before, and its original could not be deleted: left alone while unchanged.
            turn.reset();
            std::lock_guard lock(_mu);
            _claimed.erase(job.file.path);
            if (auto it = _seen.find(job.file.path); it != _seen.end()) it->second.failed = true;
            if (job.batch) {
                std::lock_guard bl(job.batch->mu);
                --job.batch->remaining;
                job.batch->cv.notify_all();
            }
            continue;
        }
        {
            std::lock_guard lock(_mu);
            // Names rather than paths are shown as current, and erasing removes the first equal
            // name, so two same-named files in different subfolders share one label.
            _currentFiles.push_back(job.file.name);
        }
        publishStatus();
        std::error_code ec;
        // A file that has gone since it was listed becomes a Gone error, and an exception from the
        // pipeline becomes a logged Failed error, so no throw leaves the worker thread.
        auto out = [&]() -> Result<Filed> {
            if (!fs::exists(job.file.path, ec))
                return {ErrorKind::Gone, job.file.rel + " disappeared before it could be filed"};
            try {
                return _pipeline.fileFromInbox(job.file.path, job.file.rel, &*turn);
            } catch (const std::exception& e) {
                const std::string error = std::string("Filing ") + job.file.rel + " failed: " + e.what();
                _log.error(error);
                return {ErrorKind::Failed, error};
            }
        }();
        // The turn is given up as soon as filing returns, before the bookkeeping below.
        turn.reset();
        std::string retryNote;
        {
            std::lock_guard lock(_mu);
            _claimed.erase(job.file.path);
            // Still there (a failure, or an original that could not be deleted): not taken
            // again until the file changes; a failure is tried again later, less and less often.
            if (!out || fs::exists(job.file.path, ec)) {
                // A file the poller never recorded, reached only through a scan, gets no record
                // here.
                auto it = _seen.find(job.file.path);
                if (it != _seen.end()) {
                    Seen& seen = it->second;
                    seen.failed = true;
                    // The wait doubles from retryFirst up to retryMax: with a first wait of 30 s
                    // and a cap of 300 s, failures wait 30, 60, 120 and 240 s, then 300 s each
                    // time after that.
                    if (!out && fs::exists(job.file.path, ec)) {
                        seen.retryIn =
                            seen.retryIn.count() == 0 ? _opt.retryFirst : std::min(seen.retryIn * 2, _opt.retryMax);
                        seen.retryAt = Clock::now() + seen.retryIn;
                        seen.failure = out.detail();
                        retryNote = job.file.rel + " is waiting in the monitored folder (" + out.detail() +
                                    "); trying again in " + std::to_string(seen.retryIn.count() / 1000) + " s";
                    } else {
                        // Reached when a file was filed but is still present, or failed and has
                        // gone. It stays failed without a retry time; a file that has gone loses
                        // its record at the next poll.
                        seen.retryAt.reset();
                        seen.failure.clear();
                    }
                }
            } else {
                // Filed and gone: the inbox listing says so now, not at the next poll, so a
                // status read right after the filing does not show the file twice.
                std::erase_if(_snapshot, [&](const InboxFile& f) { return f.path == job.file.path; });
            }
            if (auto it = std::find(_currentFiles.begin(), _currentFiles.end(), job.file.name);
                it != _currentFiles.end())
                _currentFiles.erase(it);
        }
        // Logged after the lock is released.
        if (!retryNote.empty()) _log.warn(retryNote);
        // One entry per job: the status and routed path on success, otherwise status "error", the
        // reason and a null routed path.
        if (job.batch) {
            Json r = Json::object();
            r["name"] = job.file.name;
            r["rel_path"] = job.file.rel;
            r["status"] = out ? Json(out->doc.status) : Json("error");
            r["routed_path"] = out ? Json(DocumentRecords::routedPath(out->doc)) : Json(nullptr);
            if (!out) r["error"] = out.detail();
            std::lock_guard bl(job.batch->mu);
            job.batch->results.push_back(r);
            --job.batch->remaining;
            job.batch->cv.notify_all();
        }
        publishStatus();
    }
}

// Claims every unclaimed PDF that stays unchanged across one stableFor pause and looks whole, then
// blocks until the workers have settled each of them or the watcher stops, and returns their
// results. Runs on the caller's thread and works while the watcher is paused.
Json Watcher::scanNow() {
    auto batch = std::make_shared<ScanBatch>();
    {
        std::lock_guard lock(_mu);
        _scanning = true;
    }
    publishStatus();
    _log.scan("Manual scan of the monitored folder started");
    auto files = listInbox(nullptr);
    std::vector<InboxFile> candidates;
    {
        std::lock_guard lock(_mu);
        for (const auto& f : files)
            if (!_claimed.count(f.path)) candidates.push_back(f);
    }
    // One more look after the stability window, for files the poller has not judged yet.
    std::map<fs::path, std::pair<int64_t, fs::file_time_type>> before;
    for (const auto& f : candidates) {
        std::error_code ec;
        before[f.path] = {f.size, fs::last_write_time(f.path, ec)};
    }
    // One sleep covers all candidates; with none, the scan returns at once with an empty list.
    if (!candidates.empty()) std::this_thread::sleep_for(_opt.stableFor);
    {
        std::lock_guard lock(_mu);
        for (const auto& f : candidates) {
            std::error_code ec;
            auto size = static_cast<int64_t>(fs::file_size(f.path, ec));
            if (ec) continue;
            auto mtime = fs::last_write_time(f.path, ec);
            if (ec || before[f.path] != std::make_pair(size, mtime) || isBeingWritten(f.path)) continue;
            // Unlike the poller, this judges completeness by the file's own modification time
            // rather than by how long the watcher has seen it unchanged.
            if (fs::file_time_type::clock::now() - mtime < _opt.incompleteFor && !endsLikeAPdf(f.path)) continue;
            InboxFile cur = f;
            cur.size = size;
            // remaining grows while _mu is still held, and a worker needs _mu to take the job, so
            // no job can finish before it is counted. A file that the poller claimed in the
            // meantime is not counted.
            if (claim(cur, batch)) {
                std::lock_guard bl(batch->mu);
                ++batch->remaining;
            }
        }
        _scanning = false;
    }
    publishStatus();
    std::unique_lock bl(batch->mu);
    // Ends when remaining reaches 0, or on stop, in which case results hold only the jobs that
    // finished.
    batch->cv.wait(bl, [&] { return batch->remaining == 0 || _stopping; });
    _log.scan("Manual scan finished: " + std::to_string(batch->results.size()) + " file(s) processed");
    return batch->results;
}

// The last poll's listing minus files filed since then; the disk is not touched.
std::vector<InboxFile> Watcher::inbox() {
    std::lock_guard lock(_mu);
    return _snapshot;
}

int Watcher::subfolderCount() {
    std::lock_guard lock(_mu);
    return _subfolders;
}

// The status field takes the first match of scanning, processing, paused and idle; current_file is
// the first file in progress, or empty.
Json Watcher::statusEvent() {
    std::lock_guard lock(_mu);
    Json j = Json::object();
    j["active"] = _active.load();
    j["status"] = _scanning ? "scanning" : !_currentFiles.empty() ? "processing" : !_active ? "paused" : "idle";
    j["current_file"] = _currentFiles.empty() ? std::string() : _currentFiles.front();
    j["incoming_dir"] = _schemas.current().incomingDir;
    return j;
}

Json Watcher::status() {
    // statusEvent takes _mu itself and releases it before this function locks it again.
    Json j = statusEvent();
    std::lock_guard lock(_mu);
    j["resolved_incoming_dir"] = paths::toUtf8(_pipeline.paths().resolve(_schemas.current().incomingDir));
    Json files = Json::array(), details = Json::array();
    for (const auto& f : _snapshot) {
        files.push_back(f.rel);
        Json d = Json::object();
        d["name"] = f.name;
        d["rel_path"] = f.rel;
        d["size"] = f.size;
        details.push_back(d);
    }
    j["incoming_files"] = files;
    j["incoming_details"] = details;
    j["subfolders_watched"] = _subfolders;
    j["queued"] = _queue.size();
    // Files whose filing failed and that are tried again later, with why.
    Json waiting = Json::array();
    const auto now = Clock::now();
    for (const auto& [path, seen] : _seen) {
        // Lists only failures that have a retry time. The relative path comes from the listing
        // when the file is in it, otherwise the bare file name is used, and an overdue retry shows
        // 0 seconds.
        if (!seen.failed || !seen.retryAt) continue;
        Json w = Json::object();
        w["rel_path"] = paths::toUtf8(path.filename());
        for (const auto& f : _snapshot)
            if (f.path == path) w["rel_path"] = f.rel;
        w["reason"] = seen.failure;
        w["retry_in_seconds"] =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(*seen.retryAt - now).count());
        waiting.push_back(w);
    }
    j["waiting_files"] = waiting;
    return j;
}

// Sends only when the event differs from the last one sent, so callers may publish as often as
// they like; the hub is called outside the lock.
void Watcher::publishStatus() {
    Json ev = statusEvent();
    {
        std::lock_guard lock(_mu);
        if (ev == _lastPublished) return;
        _lastPublished = ev;
    }
    _hub.publish("watcher_status", ev);
}

Json Watcher::dryRun() {
    // The schema is copied once so that every preview uses the same one, and files come from the
    // last poll's listing rather than a new walk.
    Schema schema = _schemas.current();
    Json previews = Json::array();
    for (const auto& f : inbox()) previews.push_back(_pipeline.preview(f.path, f.rel, schema));
    Json j = Json::object();
    j["incoming_dir"] = schema.incomingDir;
    j["previews"] = std::move(previews);
    return j;
}

Json Watcher::toggle() {
    setActive(!active());
    Json ev = statusEvent();
    Json j = Json::object();
    j["active"] = ev["active"];
    j["status"] = ev["status"];
    return j;
}
