/*
 * Queues each log line in memory, flushes the queue to the store oldest first, and publishes the
 * line on the hub whether or not storing worked.
 */
#include "core/activity_log.h"

#include "util/time_util.h"

#include <algorithm>

void ActivityLog::add(const std::string& type, const std::string& message) {
    LogRow row{localTimestamp(), type, message};
    {
        // A full disk must not stop the line from reaching the screens, nor GET /api/logs.
        std::lock_guard lock(_mu);
        _unstored.push_back(row);
        try {
            while (!_unstored.empty()) {
                // A line leaves the queue only once stored, so a failure keeps it, and the lines
                // after it, in order; on failure the oldest beyond kMaxUnstored are dropped.
                _store.addLog(_unstored.front());
                _unstored.pop_front();
            }
        } catch (const std::exception&) {
            while (_unstored.size() > kMaxUnstored) _unstored.pop_front();
        }
    }
    Json j = Json::object();
    j["timestamp"] = row.timestamp;
    j["type"] = row.type;
    j["message"] = row.message;
    // Published after the lock is released.
    _hub.publish("log", j);
}

std::vector<LogRow> ActivityLog::recent(int limit) {
    std::lock_guard lock(_mu);
    auto rows = _store.recentLogs(limit);
    rows.insert(rows.end(), _unstored.begin(), _unstored.end());
    // A negative limit counts as 0, giving no lines. With 50 stored, 3 unstored and a limit of 50,
    // the 3 oldest are dropped.
    if (rows.size() > static_cast<size_t>(std::max(limit, 0)))
        rows.erase(rows.begin(), rows.end() - std::max(limit, 0));
    return rows;
}
