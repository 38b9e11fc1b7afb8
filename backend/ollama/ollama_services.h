#pragma once

#include "ollama/ollama_address.h"
#include "ollama/ollama_runtime.h"
#include "ollama/ollama_setup.h"
#include "pipeline/ocr.h"
#include "search/chat_service.h"
#include "search/search_index.h"

#include <memory>
#include <string>

// The model-side services of the backend, created once at start-up and shared by the
// pipeline hooks and the handlers.
struct OllamaServices {
    std::shared_ptr<OllamaRuntime> runtime;
    std::shared_ptr<SearchIndex> index;
    std::shared_ptr<OllamaSetup> setup;
    std::shared_ptr<ChatService> chat;
    std::shared_ptr<PageOcr> ocr;
    std::shared_ptr<OllamaAddress> address;

    // address: Ollama's, as resolved by OllamaAddress::resolve. The search index
    // works on the archive database dbPath; serveLog receives the output of an `ollama serve`
    // we start.
    static std::unique_ptr<OllamaServices> create(OllamaAddress::Choice address, const std::string& dbPath,
                                                  const std::string& serveLog);
};
