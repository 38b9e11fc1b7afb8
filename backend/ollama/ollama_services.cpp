/*
 * Builds the model-side services around one shared runtime, which wraps a client for the chosen
 * address. The index, setup, chat and OCR objects each hold that same runtime, so they all see one
 * cached view of the server.
 */
#include "ollama/ollama_services.h"

std::unique_ptr<OllamaServices> OllamaServices::create(OllamaAddress::Choice address, const std::string& dbPath,
                                                       const std::string& serveLog) {
    auto s = std::make_unique<OllamaServices>();
    s->runtime = std::make_shared<OllamaRuntime>(OllamaClient(address.url));
    // The address is moved only after the runtime's client has read address.url on the line above;
    // reversing these two steps would hand the client a moved-from URL.
    s->address = std::make_shared<OllamaAddress>(std::move(address));
    s->index = std::make_shared<SearchIndex>(dbPath, s->runtime);
    OllamaSetup::Options options;
    options.serveLogPath = serveLog;
    s->setup = std::make_shared<OllamaSetup>(s->runtime, options);
    s->chat = std::make_shared<ChatService>(s->index, s->runtime);
    s->ocr = std::make_shared<PageOcr>(s->runtime);
    return s;
}
