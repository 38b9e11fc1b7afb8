#pragma once

#include "pipeline/document_pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct InboxFile {
    std::filesystem::path path;
    std::string name;
    std::string rel; // below the inbox, "/"-separated
    int64_t size = 0;
};

// Watches the inbox folder and its subfolders. A PDF is handed to the pipeline only once
// it has stopped changing (same size and time for `stableFor`) and no program still has
// it open for writing. Workers (one per core) read the taken files in parallel; the filings
// themselves are committed one at a time, in the order the files were taken.
class Watcher {
public:
    struct Options {
        std::chrono::milliseconds pollInterval{200};
        std::chrono::milliseconds stableFor{400};
        int workers = 0; // files read at once; 0: one per core
        // A file that is not a whole PDF yet (no end-of-file marker) is waited for while it
        // changed within this; only then is it filed as it is (to manual review, unreadable).
        std::chrono::milliseconds incompleteFor{15000};
        // A filing that failed (a full disk, a folder that cannot be written) is tried again
        // after this, doubling up to retryMax, while the file stays unchanged.
        std::chrono::milliseconds retryFirst{2000};
        std::chrono::milliseconds retryMax{300000};
    };

    Watcher(DocumentPipeline& pipeline, SchemaStore& schemas, ActivityLog& log, EventHub& hub, Options options);
    ~Watcher();

    void start();
    void stop();

    bool active() const { return _active; }
    void setActive(bool active);
    // Folder changed in the schema: forget what was seen in the old one.
    void inboxChanged();

    Json status();
    Json statusEvent();
    std::vector<InboxFile> inbox();
    // POST /api/watcher/dry-run: {"incoming_dir", "previews"}, where each file now in the
    // inbox would go; nothing is moved.
    Json dryRun();
    // Pauses a running watcher and resumes a paused one; {"active", "status"} after it.
    Json toggle();
    int subfolderCount();

    // Takes every stable PDF in the inbox now (even while paused) and waits until they
    // are filed; returns one entry per file.
    Json scanNow();

private:
    struct Seen {
        int64_t size = -1;
        std::filesystem::file_time_type mtime{};
        std::chrono::steady_clock::time_point since;
        bool failed = false; // not taken again while this version of the file stays
        // A failed filing of this version: tried again at retryAt, after `retryIn`.
        std::optional<std::chrono::steady_clock::time_point> retryAt;
        std::chrono::milliseconds retryIn{0};
        std::string failure;
        bool incompleteSaid = false;
    };
    struct Job {
        InboxFile file;
        std::shared_ptr<struct ScanBatch> batch;
    };

    void pollLoop();
    void workLoop();
    void pollOnce();
    std::vector<InboxFile> listInbox(int* subfolders);
    bool claim(const InboxFile& f, std::shared_ptr<struct ScanBatch> batch);
    void setState(const std::string& status, const std::string& currentFile);
    void publishStatus();
    bool isStable(const InboxFile& f, Seen& seen, std::chrono::steady_clock::time_point now);

    DocumentPipeline& _pipeline;
    SchemaStore& _schemas;
    ActivityLog& _log;
    EventHub& _hub;
    Options _opt;

    std::atomic<bool> _active{true};
    std::atomic<bool> _stopping{false};
    std::thread _poller;
    std::vector<std::thread> _workers;
    CommitOrder _order;

    std::mutex _mu;
    std::condition_variable _cv;     // wakes the worker
    std::condition_variable _pollCv; // wakes the poller early
    std::deque<Job> _queue;
    std::set<std::filesystem::path> _claimed;
    std::map<std::filesystem::path, Seen> _seen;
    std::vector<InboxFile> _snapshot;
    int _subfolders = 0;
    std::string _status = "idle";
    std::vector<std::string> _currentFiles; // being filed now, oldest first
    bool _scanning = false;
    std::string _refusedInbox; // a monitored folder refused for reaching the data folder
    Json _lastPublished;
};
