#pragma once

#include "util/json.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Fans events out to every client of the event stream. Publishing only appends to each
// client's own bounded queue, so a slow or stuck client never holds up filing; when its
// queue is full the oldest frames are dropped for that client alone.
class EventHub {
public:
    struct Client {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> frames;
        bool closed = false;
        size_t dropped = 0;
    };

    // Each client holds a connection (and its thread) for as long as it listens.
    static constexpr size_t kMaxClients = 64;

    explicit EventHub(size_t maxQueuedFrames = 2000) : _maxQueued(maxQueuedFrames) {}

    void publish(const std::string& event, const Json& data);
    // nullptr when `limit` clients already listen.
    std::shared_ptr<Client> subscribe(size_t limit = kMaxClients);
    void unsubscribe(const std::shared_ptr<Client>& client);
    // Queues a frame for one client only (its first watcher status).
    void sendTo(Client& client, const std::string& event, const Json& data);
    // The next frame for this client; a keep-alive comment after `idle` without events;
    // nullopt once the hub shuts down or, asked every quarter second, `alive` says the
    // reader has gone.
    std::optional<std::string> next(Client& client, std::chrono::milliseconds idle,
                                    const std::function<bool()>& alive = {});
    void shutdown();
    size_t clientCount();

    static std::string frame(const std::string& event, const Json& data);

private:
    void push(Client& client, std::string frame);

    size_t _maxQueued;
    std::mutex _mu;
    std::vector<std::shared_ptr<Client>> _clients;
    bool _shutdown = false;
};
