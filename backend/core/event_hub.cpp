/*
 * Queues server-sent-event frames per client. publish and sendTo format a frame and push it onto
 * each target client's bounded deque. next, called by the connection streaming to that client,
 * blocks until frames arrive and hands them over as one string. The hub mutex guards only the
 * client list; each client's mutex guards its queue and closed flag. shutdown and unsubscribe set
 * that flag so a waiting next returns nullopt.
 */
#include "core/event_hub.h"

#include <algorithm>

std::string EventHub::frame(const std::string& event, const Json& data) {
    return "event: " + event + "\ndata: " + dumpJson(data) + "\n\n";
}

void EventHub::push(Client& client, std::string f) {
    {
        std::lock_guard lock(client.mu);
        if (client.closed) return;
        // With the default limit of 2000, the 2001st unread frame pushes out the oldest one and is
        // counted in dropped.
        if (client.frames.size() >= _maxQueued) {
            client.frames.pop_front();
            ++client.dropped;
        }
        client.frames.push_back(std::move(f));
    }
    client.cv.notify_one();
}

void EventHub::publish(const std::string& event, const Json& data) {
    std::string f = frame(event, data);
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(_mu);
        // The list is copied so pushing runs without the hub lock; subscribing or leaving never
        // waits on a client's lock.
        clients = _clients;
    }
    for (auto& c : clients) push(*c, f);
}

void EventHub::sendTo(Client& client, const std::string& event, const Json& data) { push(client, frame(event, data)); }

std::shared_ptr<EventHub::Client> EventHub::subscribe(size_t limit) {
    auto c = std::make_shared<Client>();
    std::lock_guard lock(_mu);
    if (_clients.size() >= limit) return nullptr;
    // A client that joins after shutdown starts closed, so its first next returns nullopt at once.
    if (_shutdown) c->closed = true;
    _clients.push_back(c);
    return c;
}

void EventHub::unsubscribe(const std::shared_ptr<Client>& client) {
    {
        std::lock_guard lock(client->mu);
        client->closed = true;
    }
    client->cv.notify_all();
    std::lock_guard lock(_mu);
    _clients.erase(std::remove(_clients.begin(), _clients.end(), client), _clients.end());
}

std::optional<std::string> EventHub::next(Client& client, std::chrono::milliseconds idle,
                                          const std::function<bool()>& alive) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + idle;
    std::unique_lock lock(client.mu);
    auto ready = [&] { return client.closed || !client.frames.empty(); };
    while (!ready()) {
        auto now = Clock::now();
        if (now >= until) break;
        // With a 15 s idle time the wait runs in up to sixty quarter-second slices, asking alive
        // between them.
        auto slice = std::min<Clock::duration>(until - now, std::chrono::milliseconds(250));
        if (client.cv.wait_for(lock, slice, ready)) break;
        if (alive) {
            // Asked without the client's lock: publishing to it must never wait on its socket.
            lock.unlock();
            bool stillThere = alive();
            lock.lock();
            if (!stillThere) return std::nullopt;
        }
    }
    // Checked before the queue, so frames still queued for a closed client are never sent.
    if (client.closed) return std::nullopt;
    if (client.frames.empty()) return std::string(": keep-alive\n\n");
    // Send everything queued in one write.
    std::string out;
    while (!client.frames.empty()) {
        out += client.frames.front();
        client.frames.pop_front();
    }
    return out;
}

void EventHub::shutdown() {
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(_mu);
        _shutdown = true;
        clients = _clients;
    }
    for (auto& c : clients) {
        {
            std::lock_guard lock(c->mu);
            c->closed = true;
        }
        c->cv.notify_all();
    }
}

size_t EventHub::clientCount() {
    std::lock_guard lock(_mu);
    return _clients.size();
}
