#pragma once

#include "core/event_hub.h"
#include "store/store.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// System log lines: stored for GET /api/logs and sent as "log" events. Lines the database
// cannot take (a full disk) are kept in memory, listed with the stored ones, and stored as
// soon as it takes lines again.
class ActivityLog {
public:
    ActivityLog(Store& store, EventHub& hub) : _store(store), _hub(hub) {}

    // The newest `limit` lines, oldest first, stored or not.
    std::vector<LogRow> recent(int limit);
    static constexpr size_t kMaxUnstored = 1000;

    void add(const std::string& type, const std::string& message);
    void info(const std::string& m) { add("INFO", m); }
    void warn(const std::string& m) { add("WARN", m); }
    void error(const std::string& m) { add("ERROR", m); }
    void success(const std::string& m) { add("SUCCESS", m); }
    void ai(const std::string& m) { add("AI", m); }
    void scan(const std::string& m) { add("SCAN", m); }

private:
    Store& _store;
    EventHub& _hub;
    std::mutex _mu;
    std::deque<LogRow> _unstored;
};
