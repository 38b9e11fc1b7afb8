#pragma once

#include "ollama/ollama_client.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the local Ollama offers right now, and which installed model plays which part.
struct ModelSelection {
    bool online = false;
    std::string version;
    std::vector<std::string> available;
    std::optional<std::string> chatModel;
    std::optional<std::string> visionModel;
    std::optional<std::string> embeddingModel;
};

// Caches the model list for a few seconds so that filing a batch does not ask Ollama for it
// once per document, and picks the chat, vision and embedding models.
class OllamaRuntime {
public:
    struct Options {
        // Explicit choices (VELLUMAR_CHAT_MODEL, VELLUMAR_VISION_MODEL, VELLUMAR_EMBED_MODEL);
        // used only when installed.
        std::string preferredChat;
        std::string preferredVision;
        std::string preferredEmbedding;
        std::chrono::milliseconds cacheFor{5000};
        static Options fromEnvironment();
    };

    explicit OllamaRuntime(OllamaClient client = OllamaClient(), Options options = Options::fromEnvironment());

    // A copy: the address may change while a call is under way (the user picks another
    // Ollama server); each call finishes against the address it started with.
    OllamaClient client() const;
    // Points every later call at another Ollama server and forgets what the old one offered.
    void setClient(OllamaClient client);

    // Built without holding the lock (the server may be slow or silent), by one caller at a
    // time: callers meanwhile get the last selection when there is one, else wait for it.
    ModelSelection snapshot(bool forceRefresh = false);
    // Drops the cache, e.g. after a pull or a start.
    void invalidate();

    // The roles a model can play, from its name, family and reported capabilities.
    static bool looksLikeEmbedding(const OllamaModelInfo& m, const std::vector<std::string>& caps);
    static bool looksLikeVision(const OllamaModelInfo& m, const std::vector<std::string>& caps);

private:
    using Capabilities = std::map<std::string, std::vector<std::string>>;
    ModelSelection build(const OllamaClient& client, Capabilities& capabilities) const;

    mutable std::mutex _clientMutex;
    OllamaClient _client;
    Options _options;
    std::mutex _mutex;
    std::condition_variable _built;
    uint64_t _generation = 0;             // raised when the address changes: older builds are dropped
    std::optional<uint64_t> _buildingFor; // the generation a build under way asks for
    std::optional<ModelSelection> _cached;
    std::chrono::steady_clock::time_point _cachedAt;
    Capabilities _capabilities;
};
