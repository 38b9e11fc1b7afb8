#pragma once

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

class SearchIndex;
class OllamaRuntime;

// Answers questions over the archive: retrieves the best pages, asks the local chat model with
// them and the conversation, and cites the pages the answer used. Without a chat model it
// says so and quotes the best-matching passages instead.
class ChatService {
public:
    ChatService(std::shared_ptr<SearchIndex> index, std::shared_ptr<OllamaRuntime> runtime);

    // Body of POST /api/chat: {query, history}. Answers {answer, citations, model, mode}.
    Result<nlohmann::ordered_json> answer(const nlohmann::json& request);

    static constexpr int kSources = 6;
    static constexpr std::size_t kSourceChars = 1500;
    static constexpr std::size_t kMaxQueryChars = 2000;

private:
    std::shared_ptr<SearchIndex> _index;
    std::shared_ptr<OllamaRuntime> _runtime;
};
