#pragma once

#include "http/event_hub.h"
#include "store/store.h"

#include <string>

// System log lines: stored for GET /api/logs and sent as "log" events.
class ActivityLog {
public:
    ActivityLog(Store& store, EventHub& hub) : _store(store), _hub(hub) {}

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
};
