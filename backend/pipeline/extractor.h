#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

// One word on a page and where it stands: a box in PDF points with the origin at the page's
// top-left corner (x grows right, y grows down), whatever produced the word.
struct PageWord {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double fontSize = 0;  // points; 0 when unknown (OCR gives the box height instead)
    bool bold = false;    // from the font name on text pages; false when unknown
    int confidence = 100; // OCR's word confidence 0..100; 100 for a text layer
};

// Text of one PDF page (1-based), and whether it came from OCR. `words` holds the same text
// as positioned words (in reading order as the producer gave them) when the producer knows
// positions; it may be empty (an extractor then reads `text` alone).
struct PageText {
    PageText() = default;
    PageText(int number, std::string pageText, bool fromOcr = false)
        : page(number), text(std::move(pageText)), ocr(fromOcr) {}

    int page = 0;
    std::string text;
    bool ocr = false;
    double width = 0, height = 0; // page size in points; 0 when unknown
    std::vector<PageWord> words;
};

// Where a field's value was read: a 1-based page and the boxes of the words that hold it,
// in PDF points with the origin at the page's top-left ([x0, y0, x1, y1] each).
struct FieldSource {
    int page = 0;
    std::vector<std::array<double, 4>> boxes;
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
    // Where the extractor read each value it found, when it knows (field key -> source).
    std::map<std::string, FieldSource> sources;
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
