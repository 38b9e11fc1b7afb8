/*
 * A growing thread pool. enqueue queues a job and starts a detached thread only when no idle
 * thread can take the job and the cap allows one more. Each thread loops taking jobs and exits
 * after idleExit without work while more than _keep threads remain. shutdown waits until every
 * thread has left, and _mu guards the queue and all the counters.
 */
#include "http/connection_pool.h"

#include <thread>

ConnectionPool::ConnectionPool(size_t maxThreads, size_t keepThreads, std::chrono::milliseconds idleExit)
    : _max(maxThreads), _keep(keepThreads), _idleExit(idleExit) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(_mu);
    _jobs.push_back(std::move(fn));
    // With 2 idle threads and 2 queued jobs, no thread starts. Once _threads reaches _max, the job
    // waits for a running thread.
    if (_idle >= _jobs.size() || _threads >= _max) {
        _jobReady.notify_one();
        return;
    }
    // The thread is counted before unlocking, so a concurrent enqueue already sees it and does not
    // start one too many.
    ++_threads;
    lock.unlock();
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the job waits for a running one.
        std::lock_guard again(_mu);
        --_threads;
        _jobReady.notify_one();
    }
}

void ConnectionPool::work() {
    std::unique_lock lock(_mu);
    for (;;) {
        ++_idle;
        bool ready = _jobReady.wait_for(lock, _idleExit, [&] { return _shutdown || !_jobs.empty(); });
        --_idle;
        // Queued jobs are drained before a thread exits, even on shutdown. A timed-out wait leaves
        // only while more than _keep threads run, so an idle pool shrinks to _keep.
        if (_jobs.empty() && (_shutdown || (!ready && _threads > _keep))) break;
        if (_jobs.empty()) continue;
        auto fn = std::move(_jobs.front());
        _jobs.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
    // The last thread to leave wakes shutdown, which waits for _threads to reach zero.
    if (--_threads == 0) _allGone.notify_all();
}

void ConnectionPool::shutdown() {
    std::unique_lock lock(_mu);
    _shutdown = true;
    _jobReady.notify_all();
    // Connections finish on their own once the listening socket is closed.
    _allGone.wait(lock, [&] { return _threads == 0; });
}
