#pragma once

#include "platform/socket_io.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConnectionPool;

// The HTTP server with our own connection handling around the library's request parser
// and router. A connection gets a thread only once its request line and headers have
// arrived: connections that are idle between requests, or that send their head slowly, wait
// in one reader thread that watches them all, so no number of them can take the threads
// that answer requests (/api/health included). The reader cuts a head that takes too long,
// and holds a bounded number of waiting connections. It also notices at once when a client
// has gone (so event streams end when their reader does).
class HttpServer final : public httplib::Server {
public:
    struct Limits {
        // A new connection must start its first request within this; between requests
        // of a kept-alive connection, the same.
        std::chrono::milliseconds idle{5000};
        // The request line and headers must all arrive within this of their first byte.
        std::chrono::milliseconds head{5000};
        size_t maxHeadBytes = 64 * 1024;
        // Once the head is in, the whole request (its body) must arrive within this.
        std::chrono::milliseconds request{30000};
        // Longest wait for one read or one write to make progress.
        std::chrono::milliseconds io{5000};
        size_t maxRequestsPerConnection = 1000;
        size_t maxThreads = 512;
        // Connections waiting for their request at once; beyond it, those waiting longest
        // are closed.
        size_t maxWaiting = 2000;
    };

    explicit HttpServer(Limits limits);
    ~HttpServer() override;

    // After bind: a deeper queue of connections waiting to be accepted than the
    // library's five, so a burst of clients does not stall new ones.
    void widenBacklog();
    // Called by a handler that answers before reading the request's body: the answer says
    // `Connection: close` and the connection is closed after it, instead of reading the
    // unread body as a new request (a client reusing it would meet end-of-file).
    static void closeAfterResponse(httplib::Response& res);
    // Called for a request that held much memory (a large body): once it is answered, freed
    // memory goes back to the system instead of staying with the process.
    static void returnMemoryAfterResponse();

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        socket_t sock = INVALID_SOCKET;
        std::string buffered; // bytes of the next request read so far
        Clock::time_point since;
        Clock::time_point firstByte;
        bool started = false;
        size_t served = 0;
    };
    enum class Head { Complete, Pending, Failed };

    bool process_and_close_socket(socket_t sock) override;
    bool stopping() const;
    // Answers requests on the calling thread while complete heads are at hand.
    void serve(Waiting c);
    // Reads what arrives within waitMs.
    Head readHead(Waiting& c, int waitMs);
    Head readAvailable(Waiting& c);
    void park(Waiting c);
    void readHeads();

    Limits _limits;
    std::unique_ptr<ConnectionPool> _workers;
    sockio::Waiter _waiter;
    std::mutex _mu;
    std::vector<Waiting> _arrived; // parked, not yet taken by the reader
    std::thread _reader;
    std::atomic<bool> _closing{false};
};
