/*
 * Serves a scriptable imitation of a local model server's JSON API on a loopback port for tests:
 * model listing and details, text and chat completion, embeddings and model pulls. Each route
 * except "/" first runs the shared pre step, which parses the JSON body, records the request and
 * applies configured delays and injected failures. Completion text comes from queued replies
 * first, then the responder. Embeddings come from the embedder or a deterministic word-hash
 * vector. Setters may run while the server is live because all shared state sits behind _mutex,
 * and _stopping with _stopCv lets stop() cut every sleep short so the server thread can be joined.
 */
#include "fake_ollama.h"

#include <httplib.h>

#include <cctype>
#include <cmath>
#include <stdexcept>

using nlohmann::json;

namespace {

const char* kCreatedAt = "2026-01-01T00:00:00.000000Z";

// Validation errors and injected failures share the same {"error": message} body.
void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json; charset=utf-8");
}

} // namespace

// Nothing is bound until start(); stop() from the destructor returns at once when start() never
// ran.
FakeOllama::FakeOllama() = default;

FakeOllama::~FakeOllama() { stop(); }

std::string FakeOllama::url() const { return "http://127.0.0.1:" + std::to_string(_port); }

void FakeOllama::setModels(std::vector<Model> models) {
    std::lock_guard lock(_mutex);
    _models = std::move(models);
}

void FakeOllama::addModel(Model model) {
    std::lock_guard lock(_mutex);
    _models.push_back(std::move(model));
}

void FakeOllama::queueReply(Reply reply) {
    std::lock_guard lock(_mutex);
    _replies.push_back(std::move(reply));
}

void FakeOllama::setResponder(std::function<Reply(const std::string&, const json&)> responder) {
    std::lock_guard lock(_mutex);
    _responder = std::move(responder);
}

void FakeOllama::setPullScript(PullScript script) {
    std::lock_guard lock(_mutex);
    _pull = std::move(script);
}

void FakeOllama::setFailAll(int status) {
    std::lock_guard lock(_mutex);
    _failAll = status;
}

// Status 0 removes the override; any other status replaces the global failure for that exact path,
// so with setFailAll(500) and setFailPath("/api/tags", 503), tags answers 503 and other recorded
// routes 500.
void FakeOllama::setFailPath(const std::string& path, int status) {
    std::lock_guard lock(_mutex);
    if (status) {
        _failPaths[path] = status;
    } else {
        _failPaths.erase(path);
    }
}

// The key "*" delays every path, and an entry for the exact path replaces it rather than adding to
// it; a zero or negative delay removes the entry.
void FakeOllama::setPathDelay(const std::string& path, std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    if (delay.count() > 0) {
        _pathDelays[path] = delay;
    } else {
        _pathDelays.erase(path);
    }
}

// Only used while no embedder is set.
void FakeOllama::setEmbeddingDimension(int dim) {
    std::lock_guard lock(_mutex);
    _embedDim = dim;
}

void FakeOllama::setEmbedder(std::function<std::vector<float>(const std::string&)> embedder) {
    std::lock_guard lock(_mutex);
    _embedder = std::move(embedder);
}

std::vector<FakeOllama::Recorded> FakeOllama::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

// Exact path match, any method.
std::vector<FakeOllama::Recorded> FakeOllama::requestsTo(const std::string& path) const {
    std::lock_guard lock(_mutex);
    std::vector<Recorded> out;
    for (const auto& r : _requests) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void FakeOllama::clearRequests() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

void FakeOllama::record(const std::string& method, const std::string& path, const json& body) {
    std::lock_guard lock(_mutex);
    _requests.push_back({method, path, body});
}

// Either side may carry the implicit tag: listed "m:latest" matches a request for "m", and listed
// "m" matches "m:latest".
bool FakeOllama::hasModel(const std::string& name) const {
    std::lock_guard lock(_mutex);
    for (const auto& m : _models) {
        // Ollama adds ":latest" to a name without a tag.
        if (m.name == name || m.name == name + ":latest" || name == m.name + ":latest") return true;
    }
    return false;
}

FakeOllama::Reply FakeOllama::nextReply(const std::string& path, const json& body) {
    std::function<Reply(const std::string&, const json&)> responder;
    {
        std::lock_guard lock(_mutex);
        // Queued replies are consumed in order, one per completion request; the responder is
        // consulted only once the queue is empty.
        if (!_replies.empty()) {
            auto r = _replies.front();
            _replies.pop_front();
            return r;
        }
        responder = _responder;
    }
    // The responder runs outside the lock, so it may call setters or queueReply without
    // deadlocking.
    if (responder) return responder(path, body);
    return Reply{"{}"};
}

void FakeOllama::interruptibleSleep(std::chrono::milliseconds d) {
    if (d.count() <= 0) return;
    std::unique_lock lock(_mutex);
    // Returns early once stop() sets _stopping, so a long scripted delay never holds up shutdown.
    _stopCv.wait_for(lock, d, [this] { return _stopping; });
}

// Lowercased runs of alphanumeric characters are words; each adds 1 to the bucket its std::hash
// picks modulo dim, then the vector is scaled to unit length. Example: "Cat cat, dog" gives 2 in
// cat's bucket and 1 in dog's (if distinct), normalized to about 0.894 and 0.447, so texts sharing
// words have positive cosine similarity.
std::vector<float> FakeOllama::embeddingFor(const std::string& text, int dim) {
    std::vector<float> v(static_cast<std::size_t>(dim), 0.0f);
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        v[std::hash<std::string>{}(word) % static_cast<std::size_t>(dim)] += 1.0f;
        word.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            flush();
        }
    }
    // The last word has no separator after it, so it is flushed here.
    flush();
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    // Text without any word stays all zeros instead of being divided by a zero norm.
    if (norm > 0) {
        for (auto& x : v) x = static_cast<float>(x / std::sqrt(norm));
    }
    return v;
}

void FakeOllama::start(int port) {
    _server = std::make_unique<httplib::Server>();
    auto& s = *_server;
    {
        std::lock_guard lock(_mutex);
        // Reset so sleeps and streams run normally after an earlier stop().
        _stopping = false;
    }

    // Failure injection and request parsing shared by every route.
    auto pre = [this](const httplib::Request& req, httplib::Response& res, json& body) -> bool {
        body = json();
        // An empty body stays null instead of failing, which the GET routes rely on.
        if (!req.body.empty()) {
            try {
                body = json::parse(req.body);
            } catch (const json::exception&) {
                // An unparseable body is still recorded, as null, and answered 400 before any
                // delay or injected failure.
                record(req.method, req.path, json());
                sendError(res, 400, "invalid character in request body");
                return false;
            }
        }
        // Recorded before failures are injected, so failed requests also show in requests().
        record(req.method, req.path, body);
        int fail;
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(_mutex);
            // The path's own failure overrides the global one, just as its delay overrides the "*"
            // delay.
            fail = _failAll;
            if (auto it = _failPaths.find(req.path); it != _failPaths.end()) fail = it->second;
            if (auto it = _pathDelays.find("*"); it != _pathDelays.end()) delay = it->second;
            if (auto it = _pathDelays.find(req.path); it != _pathDelays.end()) delay = it->second;
        }
        // The delay comes before the failure check, so an injected failure also arrives late.
        if (delay.count() > 0) interruptibleSleep(delay);
        if (fail) {
            sendError(res, fail, "injected failure");
            return false;
        }
        return true;
    };

    // The root route skips pre: it is never recorded, delayed or failed.
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Ollama is running", "text/plain; charset=utf-8");
    });

    s.Get("/api/version", [this, pre](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!pre(req, res, body)) return;
        res.set_content(json{{"version", "0.6.5"}}.dump(), "application/json; charset=utf-8");
    });

    s.Get("/api/tags", [this, pre](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!pre(req, res, body)) return;
        json models = json::array();
        // Locked only after pre, which takes _mutex itself; the list cannot change while it is
        // serialized.
        std::lock_guard lock(_mutex);
        for (const auto& m : _models) {
            models.push_back(json{{"name", m.name},
                                  {"model", m.name},
                                  {"modified_at", kCreatedAt},
                                  {"size", m.size},
                                  {"digest", "sha256:" + std::string(64, 'a')},
                                  {"details",
                                   {{"parent_model", ""},
                                    {"format", "gguf"},
                                    {"family", m.family},
                                    {"families", json::array({m.family})},
                                    {"parameter_size", "4.3B"},
                                    {"quantization_level", "Q4_K_M"}}}});
        }
        res.set_content(json{{"models", models}}.dump(), "application/json; charset=utf-8");
    });

    s.Post("/api/show", [this, pre](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!pre(req, res, body)) return;
        // Reads "model", falling back to "name".
        const auto name = body.value("model", body.value("name", std::string()));
        std::lock_guard lock(_mutex);
        for (const auto& m : _models) {
            if (m.name == name || m.name == name + ":latest") {
                res.set_content(json{{"modelfile", ""},
                                     {"parameters", ""},
                                     {"template", "{{ .Prompt }}"},
                                     {"details", {{"format", "gguf"}, {"family", m.family}}},
                                     {"model_info", json::object()},
                                     {"capabilities", m.capabilities}}
                                    .dump(),
                                "application/json; charset=utf-8");
                return;
            }
        }
        sendError(res, 404, "model '" + name + "' not found");
    });

    auto completion = [this, pre](const httplib::Request& req, httplib::Response& res, bool isChat) {
        json body;
        if (!pre(req, res, body)) return;
        const auto model = body.value("model", std::string());
        // Checks run in order: missing model 400, unknown model 404, chat without messages 400.
        if (model.empty()) return sendError(res, 400, "model is required");
        if (!hasModel(model)) return sendError(res, 404, "model \"" + model + "\" not found, try pulling it first");
        if (isChat && !body.contains("messages")) return sendError(res, 400, "messages is required");
        const auto reply = nextReply(req.path, body);
        // The reply's own delay adds to any path delay already spent in pre.
        interruptibleSleep(reply.delay);
        {
            std::lock_guard lock(_mutex);
            // A reply interrupted by stop() sends nothing.
            if (_stopping) return;
        }
        // A raw body or a non-200 status is sent as is, without the completion envelope, so tests
        // can return malformed or error payloads.
        if (!reply.rawBody.empty() || reply.status != 200) {
            res.status = reply.status;
            res.set_content(reply.rawBody, "application/json; charset=utf-8");
            return;
        }
        json out{{"model", model}, {"created_at", kCreatedAt}};
        if (isChat) {
            out["message"] = json{{"role", "assistant"}, {"content", reply.text}};
        } else {
            out["response"] = reply.text;
        }
        out["done"] = true;
        out["done_reason"] = "stop";
        out["total_duration"] = 1000000;
        out["eval_count"] = 10;
        // Streaming is the default; only an explicit "stream": false gets a single JSON object.
        const bool stream = !body.contains("stream") || body["stream"] != false;
        if (!stream) {
            res.set_content(out.dump(), "application/json; charset=utf-8");
            return;
        }
        // Streaming (Ollama's default): the text in one chunk, then the final object.
        json first{{"model", model}, {"created_at", kCreatedAt}, {"done", false}};
        // The first line carries the whole text with done false and the final line empty text with
        // done true, so concatenating the chunks yields the text once.
        if (isChat) {
            first["message"] = json{{"role", "assistant"}, {"content", reply.text}};
            out["message"]["content"] = "";
        } else {
            first["response"] = reply.text;
            out["response"] = "";
        }
        res.set_content(first.dump() + "\n" + out.dump() + "\n", "application/x-ndjson");
    };
    s.Post("/api/generate",
           [completion](const httplib::Request& req, httplib::Response& res) { completion(req, res, false); });
    s.Post("/api/chat",
           [completion](const httplib::Request& req, httplib::Response& res) { completion(req, res, true); });

    s.Post("/api/embed", [this, pre](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!pre(req, res, body)) return;
        const auto model = body.value("model", std::string());
        if (!hasModel(model)) return sendError(res, 404, "model \"" + model + "\" not found, try pulling it first");
        std::vector<std::string> inputs;
        // A string or an array of strings is accepted; anything else, including an array holding a
        // non-string, is a 400.
        if (body.contains("input") && body["input"].is_string()) {
            inputs.push_back(body["input"].get<std::string>());
        } else if (body.contains("input") && body["input"].is_array()) {
            for (const auto& x : body["input"]) {
                if (!x.is_string()) return sendError(res, 400, "invalid input type");
                inputs.push_back(x.get<std::string>());
            }
        } else {
            return sendError(res, 400, "invalid input type");
        }
        int dim;
        std::function<std::vector<float>(const std::string&)> embedder;
        {
            std::lock_guard lock(_mutex);
            dim = _embedDim;
            // Copied under the lock and called outside it, like the responder; each input yields
            // one row, in order.
            embedder = _embedder;
        }
        json rows = json::array();
        for (const auto& t : inputs) rows.push_back(embedder ? embedder(t) : embeddingFor(t, dim));
        res.set_content(json{{"model", model}, {"embeddings", rows}, {"total_duration", 1000}}.dump(),
                        "application/json; charset=utf-8");
    });

    s.Post("/api/pull", [this, pre](const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!pre(req, res, body)) return;
        const auto model = body.value("model", body.value("name", std::string()));
        PullScript script;
        {
            std::lock_guard lock(_mutex);
            script = _pull;
        }
        // Like Ollama: a pull streams NDJSON status lines; failures arrive as an "error" line
        // inside the 200 stream.
        auto lines = std::make_shared<std::vector<std::string>>();
        lines->push_back(json{{"status", "pulling manifest"}}.dump());
        // An empty name or any name containing "missing" fails right after the manifest line,
        // still inside a 200 response.
        if (model.empty() || model.find("missing") != std::string::npos) {
            lines->push_back(json{{"error", "pull model manifest: file does not exist"}}.dump());
        } else {
            int layerIndex = 0;
            for (auto size : script.layers) {
                // The layer index makes each digest distinct; substr(7, 12) skips the "sha256:"
                // prefix in the status text.
                const auto digest = "sha256:" + std::string(63, 'b') + std::to_string(layerIndex);
                // Each layer emits chunks+1 lines: first without completed, then size*c/chunks, so
                // a 1000-byte layer with chunks 4 reports nothing, 250, 500, 750 and 1000.
                for (int c = 0; c <= script.chunks; ++c) {
                    json line{{"status", "pulling " + digest.substr(7, 12)}, {"digest", digest}, {"total", size}};
                    if (c > 0) line["completed"] = size * c / std::max(script.chunks, 1);
                    lines->push_back(line.dump());
                }
                // failWith adds its error after the first layer's progress and stops, so later
                // layers and the success lines never appear.
                if (layerIndex == 0 && !script.failWith.empty()) {
                    lines->push_back(json{{"error", script.failWith}}.dump());
                    break;
                }
                ++layerIndex;
            }
            if (script.failWith.empty()) {
                lines->push_back(json{{"status", "verifying sha256 digest"}}.dump());
                lines->push_back(json{{"status", "writing manifest"}}.dump());
                lines->push_back(json{{"status", "success"}}.dump());
            }
        }
        const bool success = script.failWith.empty() && !model.empty() && model.find("missing") == std::string::npos;
        const bool stream = !body.contains("stream") || body["stream"] != false;
        if (!stream) {
            // A non-streaming pull returns only the last line and lists a successful model before
            // answering.
            if (success) addModel(Model{model});
            res.set_content(lines->back() + "\n", "application/json; charset=utf-8");
            return;
        }
        // The provider lambda is not mutable and runs once per line, so the read position lives in
        // a shared_ptr.
        auto index = std::make_shared<std::size_t>(0);
        const auto delay = script.delayPerLine;
        res.set_chunked_content_provider("application/x-ndjson",
                                         [this, lines, index, delay, success, model](size_t, httplib::DataSink& sink) {
                                             if (*index >= lines->size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // Each line waits delayPerLine; stop() cuts the wait
                                             // short and aborts the stream.
                                             interruptibleSleep(delay);
                                             {
                                                 std::lock_guard lock(_mutex);
                                                 if (_stopping) return false;
                                             }
                                             const auto line = (*lines)[(*index)++] + "\n";
                                             if (!sink.write(line.data(), line.size())) return false;
                                             // The model is listed only after the final line, so a
                                             // client polling mid-pull does not see it; the
                                             // hasModel check avoids a duplicate entry.
                                             if (*index == lines->size()) {
                                                 // The model is listed once the pull finished.
                                                 if (success && !hasModel(model)) addModel(Model{model});
                                                 sink.done();
                                             }
                                             return true;
                                         });
    });

    // A positive port binds exactly that port and throws if it is taken; otherwise any free
    // loopback port is chosen.
    if (port > 0) {
        if (!s.bind_to_port("127.0.0.1", port)) throw std::runtime_error("fake Ollama could not bind its port");
        _port = port;
    } else {
        _port = s.bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("fake Ollama could not bind a port");
    }
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread listening forever.
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeOllama::stop() {
    if (!_server) return;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    // Waking every interruptibleSleep lets delayed completions return empty and pull streams
    // abort, so handler threads can finish before the join.
    _stopCv.notify_all();
    // _stopping stays set until the next start().
    _server->stop();
    if (_thread.joinable()) _thread.join();
    _server.reset();
}
