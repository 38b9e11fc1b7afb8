#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A stand-in for the local Ollama service on a free loopback port. It speaks the parts of
// Ollama's HTTP API the backend uses (version, tags, show, generate, chat, pull, embed) with
// the same request and answer shapes, and answers from a script.
class FakeOllama {
public:
    struct Model {
        std::string name;
        std::int64_t size = 1000;
        std::string family = "llama";
        std::vector<std::string> capabilities{"completion"};
    };

    // One scripted answer of generate or chat: the model's text (put into `response` or
    // `message.content`), or a raw HTTP status and body.
    struct Reply {
        std::string text;
        int status = 200;
        std::string rawBody; // when set, sent as is (with `status`)
        std::chrono::milliseconds delay{0};

        static Reply ok(std::string text, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
            Reply r;
            r.text = std::move(text);
            r.delay = delay;
            return r;
        }
        static Reply raw(int status, std::string body) {
            Reply r;
            r.status = status;
            r.rawBody = std::move(body);
            return r;
        }
    };

    // A pull: layers of these sizes, sent in `chunks` progress lines each.
    struct PullScript {
        std::vector<std::int64_t> layers{4000, 1000};
        int chunks = 4;
        std::chrono::milliseconds delayPerLine{0};
        std::string failWith; // an error line after the first layer when set
    };

    struct Recorded {
        std::string method;
        std::string path;
        nlohmann::json body;
    };

    FakeOllama();
    ~FakeOllama();
    FakeOllama(const FakeOllama&) = delete;
    FakeOllama& operator=(const FakeOllama&) = delete;

    // Binds 127.0.0.1 on a free port (or `port`) and serves on a thread.
    void start(int port = 0);
    void stop();
    int port() const { return _port; }
    std::string url() const;

    void setModels(std::vector<Model> models);
    void addModel(Model model);
    // Replies for /api/generate and /api/chat are taken in order; when none is queued the
    // responder (if set) answers, else "{}".
    void queueReply(Reply reply);
    void setResponder(std::function<Reply(const std::string& path, const nlohmann::json& body)> responder);
    void setPullScript(PullScript script);
    // Every endpoint answers this status (e.g. 500) until cleared with 0.
    void setFailAll(int status);
    // Only this endpoint answers `status` (0 clears).
    void setFailPath(const std::string& path, int status);
    // Every request to this endpoint waits this long before it is answered (0 clears); "*"
    // delays every endpoint.
    void setPathDelay(const std::string& path, std::chrono::milliseconds delay);
    // Dimension of the fake embeddings (hashed bag of words, so related texts are close).
    void setEmbeddingDimension(int dim);
    // Replaces the bag-of-words embedding, e.g. to make synonyms close.
    void setEmbedder(std::function<std::vector<float>(const std::string&)> embedder);

    std::vector<Recorded> requests() const;
    std::vector<Recorded> requestsTo(const std::string& path) const;
    void clearRequests();

    // The deterministic embedding the fake gives a text.
    static std::vector<float> embeddingFor(const std::string& text, int dim);

private:
    void record(const std::string& method, const std::string& path, const nlohmann::json& body);
    bool hasModel(const std::string& name) const;
    Reply nextReply(const std::string& path, const nlohmann::json& body);
    // Sleeps, but wakes at once when the server stops so no handler outlives it.
    void interruptibleSleep(std::chrono::milliseconds d);

    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::condition_variable _stopCv;
    bool _stopping = false;
    std::vector<Model> _models;
    std::deque<Reply> _replies;
    std::function<Reply(const std::string&, const nlohmann::json&)> _responder;
    PullScript _pull;
    int _failAll = 0;
    std::map<std::string, int> _failPaths;
    std::map<std::string, std::chrono::milliseconds> _pathDelays;
    int _embedDim = 16;
    std::function<std::vector<float>(const std::string&)> _embedder;
    std::vector<Recorded> _requests;
};
