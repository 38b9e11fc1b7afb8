#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Text of one PDF page (1-based), and whether it came from OCR.
struct PageText {
    int page = 0;
    std::string text;
    bool ocr = false;
};

// What an extractor made of one document.
struct Extraction {
    // One member per key of the schema's fields_to_extract, in that order; values are
    // strings (or null when nothing was found), except confidence_score: an integer 0..100.
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    // Who produced it: "heuristic" or the model's name.
    std::string engine;
    // Lines worth a WARN in the system log (model answer repaired, field missing, ...).
    std::vector<std::string> warnings;
};

// Turns page texts into metadata for the active schema. Implementations: the
// keyword/regex heuristic extractor (always available) and the Ollama-backed one.
class MetadataExtractor {
public:
    virtual ~MetadataExtractor() = default;
    // fieldsToExtract: the schema's ordered object key -> instruction text.
    // Must not throw for bad documents; returns a low confidence instead.
    virtual Extraction extract(const nlohmann::ordered_json& fieldsToExtract, const std::vector<PageText>& pages,
                               const std::string& fileName) = 0;
};
