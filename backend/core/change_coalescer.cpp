/*
 * Gathers "documents_changed" notices under one mutex and sends them either straight from
 * changed() or from the thread started in the constructor, which only waits for the due time of a
 * gathered burst. The destructor stops that thread, which first sends anything still gathered.
 */
#include "core/change_coalescer.h"

ChangeCoalescer::ChangeCoalescer(EventHub& hub, std::chrono::milliseconds interval)
    : _hub(hub), _interval(interval), _thread([this] { run(); }) {}

ChangeCoalescer::~ChangeCoalescer() {
    {
        std::lock_guard lock(_mu);
        _stop = true;
    }
    _cv.notify_all();
    _thread.join();
}

void ChangeCoalescer::changed(const std::string& reason, std::optional<int64_t> id, const std::string& name) {
    std::unique_lock lock(_mu);
    ++_count;
    _reason = reason;
    _id = id;
    _name = name;
    if (_names.size() < kMaxNames) _names.push_back(name);
    // With a 500 ms interval, a change at 0 ms goes out here. Changes at 100 and 300 ms are
    // gathered, and the thread sends them at 500 ms as one event with count 2 and the reason, id
    // and name of the later one.
    if (Clock::now() - _lastSent >= _interval) {
        publishLocked(lock);
        return;
    }
    _cv.notify_all();
}

void ChangeCoalescer::publishLocked(std::unique_lock<std::mutex>& lock) {
    Json j = Json::object();
    j["reason"] = _reason;
    j["id"] = _id ? Json(std::to_string(*_id)) : Json(nullptr);
    j["name"] = _name;
    j["count"] = _count;
    j["names"] = _names;
    _count = 0;
    _names.clear();
    _lastSent = Clock::now();
    // Published under the lock so that events leave in the order they were gathered; the
    // hub only appends to client queues.
    _hub.publish("documents_changed", j);
    (void)lock;
}

void ChangeCoalescer::run() {
    std::unique_lock lock(_mu);
    while (!_stop) {
        if (_count == 0) {
            _cv.wait(lock, [this] { return _stop || _count > 0; });
            continue;
        }
        const auto due = _lastSent + _interval;
        if (Clock::now() >= due) {
            publishLocked(lock);
            continue;
        }
        // The predicate checks only _stop, so a new change does not cut this wait short; the burst
        // goes out at its due time.
        _cv.wait_until(lock, due, [this] { return _stop; });
    }
    if (_count > 0) publishLocked(lock);
}
