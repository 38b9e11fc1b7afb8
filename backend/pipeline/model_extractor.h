#pragma once

#include "pipeline/extractor.h"

#include <memory>
#include <optional>
#include <string>

class OllamaRuntime;

// Normalising what a model (or anyone) says a field holds.
namespace field_values {
// Kinds of field, guessed from the key and its instruction text.
enum class Kind { Text, Date, Amount };
Kind kindOf(const std::string& key, const std::string& instruction);
// "2024-03-05" from "05.03.2024", "March 5, 2024", "2024/3/5", "3/5/2024" (month first), ...
std::optional<std::string> normalizeDate(const std::string& text);
// "1234.50" from "$1,234.50", "1.234,50 EUR", 1234.5, ...
std::optional<std::string> normalizeAmount(const std::string& text);
// Trimmed single-line text without path separators or control characters, at most 160 bytes.
std::string pathSafe(const std::string& text);
// 1..100 from 87, "87%", 0.87, "0.87"; nothing when it is no number.
std::optional<int> normalizeConfidence(const nlohmann::json& value);
} // namespace field_values

// Asks the local chat model for the schema's fields, with the answer constrained by a JSON
// schema, and repairs what comes back. Falls back to `fallback` (the heuristic extractor)
// when no chat model can be used.
class ModelExtractor final : public MetadataExtractor {
public:
    ModelExtractor(std::shared_ptr<OllamaRuntime> runtime, std::shared_ptr<MetadataExtractor> fallback);

    Extraction extract(const nlohmann::ordered_json& fieldsToExtract, const std::vector<PageText>& pages,
                       const std::string& fileName) override;

    // The prompt parts, exposed so tests can see what the model is told.
    static std::string systemPrompt();
    static std::string buildPrompt(const nlohmann::ordered_json& fieldsToExtract, const std::vector<PageText>& pages,
                                   const std::string& fileName);
    static nlohmann::ordered_json answerSchema(const nlohmann::ordered_json& fieldsToExtract);

    // Turns the model's raw answer into metadata; nothing when the answer holds no JSON object.
    static std::optional<Extraction> parseAnswer(const std::string& answer,
                                                 const nlohmann::ordered_json& fieldsToExtract,
                                                 const std::vector<PageText>& pages);

    // How much document text goes into one prompt; the rest of a long PDF is left out.
    static constexpr std::size_t kMaxDocumentChars = 12000;

private:
    Extraction fallback(const nlohmann::ordered_json& fields, const std::vector<PageText>& pages,
                        const std::string& fileName, const std::string& reason);

    std::shared_ptr<OllamaRuntime> _runtime;
    std::shared_ptr<MetadataExtractor> _fallback;
};
