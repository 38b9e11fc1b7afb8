/*
 * Picks the Ollama address from the command line, the environment, the saved setting or the
 * built-in default. The choice is marked remote when it is not a loopback http URL. The current
 * choice is held under a mutex, so current and set may be called from different threads.
 */
#include "ollama/ollama_address.h"

#include "ollama/ollama_client.h"

OllamaAddress::Choice OllamaAddress::resolve(const std::string& commandLine, const std::string& environment,
                                             const std::optional<std::string>& saved,
                                             std::vector<std::string>* warnings) {
    auto choice = [](const std::string& url, const char* source) {
        return Choice{url, source, !isLoopbackHttpUrl(url)};
    };
    std::string error;
    // An unusable command-line value is passed over silently, with no warning added.
    if (!commandLine.empty()) {
        const auto url = normaliseOllamaUrl(commandLine, &error);
        if (!url.empty()) return choice(url, "command_line");
    }
    if (!environment.empty()) {
        const auto url = normaliseOllamaUrl(environment, &error);
        if (!url.empty()) return choice(url, "environment");
        if (warnings) warnings->push_back("VELLUMAR_OLLAMA_URL is ignored: " + error);
    }
    if (saved && !saved->empty()) {
        const auto url = normaliseOllamaUrl(*saved, &error);
        if (!url.empty()) return choice(url, "setting");
        if (warnings) warnings->push_back("The saved Ollama address is ignored: " + error);
    }
    return choice(OllamaClient::defaultBaseUrl(), "default");
}

std::string OllamaAddress::remoteNotice(const std::string& url) {
    return "Ollama runs on another machine: document text and scanned pages are sent to " + url +
           " for extraction and chat, over plain HTTP on your network.";
}

// Returns a copy taken under the lock, so a caller never sees a choice that set is halfway through
// replacing.
OllamaAddress::Choice OllamaAddress::current() const {
    std::lock_guard lock(_mutex);
    return _choice;
}

void OllamaAddress::set(Choice choice) {
    std::lock_guard lock(_mutex);
    _choice = std::move(choice);
}
