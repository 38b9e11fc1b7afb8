#include "core/activity_log.h"

#include "util/time_util.h"

void ActivityLog::add(const std::string& type, const std::string& message) {
    LogRow row{localTimestamp(), type, message};
    try {
        _store.addLog(row);
    } catch (const std::exception&) {
        // A full disk must not stop the line from reaching the screens.
    }
    Json j = Json::object();
    j["timestamp"] = row.timestamp;
    j["type"] = row.type;
    j["message"] = row.message;
    _hub.publish("log", j);
}
