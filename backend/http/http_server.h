#pragma once

#include <httplib.h>

#include <chrono>

// The HTTP server with our own connection handling around the library's request parser
// and router: it waits for requests without busy polling, cuts connections that stay
// idle or send their request too slowly, and notices at once when a client has gone (so
// event streams end when their reader does).
class HttpServer final : public httplib::Server {
public:
    struct Limits {
        // A new connection must start its first request within this; between requests
        // of a kept-alive connection, the same.
        std::chrono::milliseconds idle{5000};
        // Once a request has begun, all of it (head and body) must arrive within this.
        std::chrono::milliseconds request{30000};
        // Longest wait for one read or one write to make progress.
        std::chrono::milliseconds io{5000};
        size_t maxRequestsPerConnection = 1000;
        size_t maxThreads = 512;
    };

    explicit HttpServer(Limits limits);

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
    bool process_and_close_socket(socket_t sock) override;

    Limits _limits;
};
