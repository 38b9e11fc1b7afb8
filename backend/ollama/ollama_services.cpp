#include "ollama/ollama_services.h"

std::unique_ptr<OllamaServices> OllamaServices::create(const std::string& baseUrl, const std::string& dbPath,
                                                       const std::string& serveLog) {
    auto s = std::make_unique<OllamaServices>();
    const auto url = baseUrl.empty() || !isLoopbackHttpUrl(baseUrl) ? OllamaClient::defaultBaseUrl() : baseUrl;
    s->runtime = std::make_shared<OllamaRuntime>(OllamaClient(url));
    s->index = std::make_shared<SearchIndex>(dbPath, s->runtime);
    OllamaSetup::Options options;
    options.serveLogPath = serveLog;
    s->setup = std::make_shared<OllamaSetup>(s->runtime, options);
    s->chat = std::make_shared<ChatService>(s->index, s->runtime);
    s->ocr = std::make_shared<PageOcr>(s->runtime);
    return s;
}
