#pragma once

#include "core/event_hub.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Sends "documents_changed" at most once per interval: the first change after a quiet
// interval goes out at once, changes during a burst are gathered and go out together when
// the interval since the last event has passed. So every change is announced within one
// interval, and a burst of a thousand filings causes a few reloads instead of a thousand.
//
// Payload: reason, id and name of the latest change; count (changes in this event) and
// names (their file names, at most kMaxNames).
class ChangeCoalescer {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{500};
    static constexpr size_t kMaxNames = 200;

    explicit ChangeCoalescer(EventHub& hub, std::chrono::milliseconds interval = kDefaultInterval);
    ~ChangeCoalescer();
    ChangeCoalescer(const ChangeCoalescer&) = delete;
    ChangeCoalescer& operator=(const ChangeCoalescer&) = delete;

    void changed(const std::string& reason, std::optional<int64_t> id, const std::string& name);

private:
    using Clock = std::chrono::steady_clock;
    void run();
    void publishLocked(std::unique_lock<std::mutex>& lock);

    EventHub& _hub;
    const std::chrono::milliseconds _interval;
    std::mutex _mu;
    std::condition_variable _cv;
    bool _stop = false;
    Clock::time_point _lastSent{};
    // Gathered since the last event.
    size_t _count = 0;
    std::string _reason;
    std::optional<int64_t> _id;
    std::string _name;
    std::vector<std::string> _names;
    std::thread _thread;
};
