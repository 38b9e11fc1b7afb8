#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Runs each accepted connection on a thread of its own, starting threads as connections
// arrive (up to `maxThreads`; beyond that they wait their turn) and letting idle ones
// go. A fixed pool would let a few dozen idle or streaming connections starve every
// other request, /api/health included.
class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t maxThreads, size_t keepThreads = 4,
                            std::chrono::milliseconds idleExit = std::chrono::seconds(30));
    ~ConnectionPool() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();

    const size_t _max;
    const size_t _keep;
    const std::chrono::milliseconds _idleExit;
    std::mutex _mu;
    std::condition_variable _jobReady;
    std::condition_variable _allGone;
    std::deque<std::function<void()>> _jobs;
    size_t _threads = 0;
    size_t _idle = 0;
    bool _shutdown = false;
};
