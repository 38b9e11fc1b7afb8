/*
 * Decides which installed Ollama models serve for chat, vision and embedding, and caches that
 * decision. snapshot returns the cached ModelSelection while it is younger than cacheFor.
 * Otherwise one caller copies the client and capability map, runs build without the lock, and
 * caches the result only if the generation has not changed meanwhile. build asks for the version,
 * the model list and each model's capabilities, sorts models into roles and picks one per role by
 * preference. setClient and invalidate raise the generation, so that a build begun before them is
 * not cached.
 */
#include "ollama/ollama_runtime.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

namespace {

using strings::lower;

bool has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// "llama3.1" matches "llama3.1:latest" and "llama3.1:8b"; "gemma3:4b" matches only itself.
bool nameMatches(const std::string& installed, const std::string& wanted) {
    // An empty preference, such as an unset environment variable, never matches.
    if (wanted.empty()) return false;
    if (installed == wanted) return true;
    // A bare name needs a tag after a colon: "llama3.1" matches "llama3.1:8b" but not "llama3.10".
    if (wanted.find(':') == std::string::npos) return installed.rfind(wanted + ":", 0) == 0;
    return false;
}

// Preference order outranks list order: names {"gemma3:4b", "llama3.1:8b"} with wants {"",
// "llama3.1", ...} give "llama3.1:8b".
std::optional<std::string> pick(const std::vector<std::string>& names, const std::vector<std::string>& preferences) {
    for (const auto& want : preferences) {
        for (const auto& n : names) {
            if (nameMatches(n, want)) return n;
        }
    }
    return std::nullopt;
}

} // namespace

OllamaRuntime::Options OllamaRuntime::Options::fromEnvironment() {
    Options o;
    o.preferredChat = envOr("VELLUMAR_CHAT_MODEL");
    o.preferredVision = envOr("VELLUMAR_VISION_MODEL");
    o.preferredEmbedding = envOr("VELLUMAR_EMBED_MODEL");
    return o;
}

OllamaRuntime::OllamaRuntime(OllamaClient client, Options options)
    : _client(std::move(client)), _options(std::move(options)) {}

bool OllamaRuntime::looksLikeEmbedding(const OllamaModelInfo& m, const std::vector<std::string>& caps) {
    // Reported capabilities decide first; name and family guesses apply only when the list is
    // empty or holds neither "embedding" nor "completion".
    if (has(caps, "embedding")) return true;
    if (!caps.empty() && has(caps, "completion")) return false;
    const auto n = lower(m.name);
    const auto f = lower(m.family);
    return n.find("embed") != std::string::npos || n.find("minilm") != std::string::npos ||
           f.find("bert") != std::string::npos;
}

bool OllamaRuntime::looksLikeVision(const OllamaModelInfo& m, const std::vector<std::string>& caps) {
    if (has(caps, "vision")) return true;
    // A reported list without "vision" is final; guessing is only for servers that report nothing.
    if (!caps.empty()) return false;
    const auto n = lower(m.name);
    for (const char* k : {"gemma3", "llava", "vision", "minicpm-v", "moondream", "qwen2.5vl", "bakllava"}) {
        // The first keyword found decides: "gemma3:4b" counts as vision, "gemma3:1b" does not.
        if (n.find(k) != std::string::npos) {
            // The 1b gemma3 has no image input.
            return !(n.find("gemma3") != std::string::npos && n.find(":1b") != std::string::npos);
        }
    }
    for (const auto& fam : m.families) {
        if (fam == "clip" || fam == "mllama") return true;
    }
    return false;
}

OllamaClient OllamaRuntime::client() const {
    std::lock_guard lock(_clientMutex);
    return _client;
}

void OllamaRuntime::setClient(OllamaClient client) {
    {
        std::lock_guard lock(_clientMutex);
        _client = std::move(client);
    }
    std::lock_guard lock(_mutex);
    ++_generation;
    _cached.reset();
    // The capability map goes too, as another server may report differently; invalidate keeps it.
    _capabilities.clear();
    // Wakes waiters, so one whose awaited build now serves an old generation goes on to build for
    // the new one.
    _built.notify_all();
}

void OllamaRuntime::invalidate() {
    std::lock_guard lock(_mutex);
    ++_generation; // a build under way may have read the old state
    _cached.reset();
}

ModelSelection OllamaRuntime::snapshot(bool forceRefresh) {
    std::unique_lock lock(_mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!forceRefresh && _cached && now - _cachedAt < _options.cacheFor) return *_cached;
        // A build for an address no longer in use is not waited for.
        if (_buildingFor != _generation) break;
        // Someone is asking the server already: the last answer will do meanwhile.
        if (_cached && !forceRefresh) return *_cached;
        // Reached only while a build for the current generation runs and there is no cache or a
        // refresh is forced.
        _built.wait(lock);
        // When that build ends _buildingFor is empty, so a waiter with a cache takes the fresh
        // result, even under forceRefresh, rather than asking again.
        if (_cached && _buildingFor != _generation) return *_cached;
    }
    const uint64_t generation = _generation;
    _buildingFor = generation;
    Capabilities caps = _capabilities;
    const OllamaClient client = this->client();
    lock.unlock();
    std::optional<ModelSelection> sel;
    std::exception_ptr failure;
    try {
        sel = build(client, caps);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    // Left alone when a newer build has taken the slot since the generation changed.
    if (_buildingFor == generation) _buildingFor.reset();
    // A result from an older generation still goes back to this caller but is not cached.
    if (sel && generation == _generation) {
        _cached = sel;
        _cachedAt = std::chrono::steady_clock::now();
        _capabilities = std::move(caps);
    }
    // Waiters are woken before any rethrow, so a failed build leaves none blocked.
    _built.notify_all();
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    return *sel;
}

ModelSelection OllamaRuntime::build(const OllamaClient& client, Capabilities& capabilities) const {
    ModelSelection sel;
    auto version = client.version();
    // No version within its time-out: offline, with no model chosen.
    if (!version) return sel;
    sel.online = true;
    sel.version = *version;
    std::vector<OllamaModelInfo> models;
    try {
        models = client.tags();
    } catch (const OllamaError&) {
        return sel;
    }
    std::vector<std::string> chat, vision, embedding;
    for (const auto& m : models) {
        sel.available.push_back(m.name);
        auto it = capabilities.find(m.name);
        // Asked once per model name and kept across builds until setClient.
        if (it == capabilities.end()) it = capabilities.emplace(m.name, client.capabilities(m.name)).first;
        const auto& caps = it->second;
        if (looksLikeEmbedding(m, caps)) {
            embedding.push_back(m.name);
            continue;
        }
        chat.push_back(m.name);
        if (looksLikeVision(m, caps)) vision.push_back(m.name);
    }
    // The setup bundles install llama3.1 for text and gemma3:4b for pictures; prefer those.
    sel.chatModel = pick(chat, {_options.preferredChat, "llama3.1", "gemma3:4b", "gemma3", "llama3.2", "qwen2.5"});
    // Without a preferred match, the first model of that role in the server's list is used.
    if (!sel.chatModel && !chat.empty()) sel.chatModel = chat.front();
    sel.visionModel = pick(vision, {_options.preferredVision, "gemma3:4b", "gemma3", "llava"});
    if (!sel.visionModel && !vision.empty()) sel.visionModel = vision.front();
    sel.embeddingModel = pick(embedding, {_options.preferredEmbedding, "nomic-embed-text", "mxbai-embed-large"});
    if (!sel.embeddingModel && !embedding.empty()) sel.embeddingModel = embedding.front();
    return sel;
}
