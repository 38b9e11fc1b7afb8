#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Failure of a call to the local Ollama service, with a message fit for the system log.
class OllamaError : public std::runtime_error {
public:
    enum class Kind { Unreachable, Timeout, ModelMissing, Http, BadResponse, Cancelled };
    OllamaError(Kind kind, const std::string& message, int status = 0)
        : std::runtime_error(message), _kind(kind), _status(status) {}
    Kind kind() const { return _kind; }
    int status() const { return _status; }

private:
    Kind _kind;
    int _status;
};

// One installed model as /api/tags lists it.
struct OllamaModelInfo {
    std::string name;
    std::int64_t size = 0;
    std::string family;
    std::vector<std::string> families;
};

// Aggregated byte progress of one model pull (summed over its layers).
struct PullProgress {
    std::string status;
    std::int64_t completedBytes = 0;
    std::int64_t totalBytes = 0;
};

struct ChatMessage {
    std::string role;
    std::string content;
};

// Thin synchronous client for Ollama's HTTP API. Each call opens its own connection, so one
// instance may be used from several threads.
class OllamaClient {
public:
    // http://127.0.0.1:11434: the only address the backend ever picks by itself.
    static std::string defaultBaseUrl();

    explicit OllamaClient(std::string baseUrl = defaultBaseUrl());
    const std::string& baseUrl() const { return _baseUrl; }

    // Time allowed for a model call whose prompt has this many characters: a fixed start-up
    // allowance (loading the model) plus time per character, capped.
    static std::chrono::seconds timeoutForPrompt(std::size_t promptChars);

    // The server's version, or nothing when it does not answer within the time-out.
    std::optional<std::string> version(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500)) const;

    std::vector<OllamaModelInfo> tags(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;

    // POST /api/show: the model's capabilities ("completion", "vision", "embedding", ...);
    // empty when the server is too old to report them.
    std::vector<std::string> capabilities(const std::string& model) const;

    // Non-streamed generation. `format` is a JSON schema (or the string "json") constraining the
    // answer; `images` are base64-encoded image files for vision models.
    std::string generate(const std::string& model, const std::string& prompt, const nlohmann::json& format = nullptr,
                         const std::vector<std::string>& images = {}, std::optional<std::chrono::seconds> timeout = {},
                         const std::string& system = {}) const;

    // Non-streamed chat; returns the assistant message's content.
    std::string chat(const std::string& model, const std::vector<ChatMessage>& messages,
                     const nlohmann::json& format = nullptr, std::optional<std::chrono::seconds> timeout = {}) const;

    // Streamed pull. onProgress is called for every status line; returning false cancels.
    void pull(const std::string& model, const std::function<bool(const PullProgress&)>& onProgress) const;

    std::vector<std::vector<float>> embed(const std::string& model, const std::vector<std::string>& inputs,
                                          std::optional<std::chrono::seconds> timeout = {}) const;

private:
    nlohmann::json postJson(const std::string& path, const nlohmann::json& body, std::chrono::milliseconds timeout,
                            const std::string& model) const;

    std::string _baseUrl;
};

// True when `url` is http:// on a loopback host. Any other Ollama address is one the user
// chose explicitly; nothing else ever leaves the machine.
bool isLoopbackHttpUrl(const std::string& url);

// An Ollama address as a user types it ("gpu-box", "http://10.0.0.5:11434/"), made into
// "http://host:port" (port 11434 when none is given). Empty with `error` set when it is not a
// plain http address of a host: no user name, path, query or other scheme.
std::string normaliseOllamaUrl(const std::string& text, std::string* error);
