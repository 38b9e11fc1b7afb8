#pragma once

#include "pipeline/extractor.h"
#include "util/json.h"

#include <optional>
#include <string>
#include <vector>

// Ties each extracted value to the place on the page it came from, and checks a model's
// answer against the page: a value the document does not hold is not trusted, and the rules'
// value (when they found one on the page) takes its place.
namespace field_evidence {

// What the extraction of one document comes to once checked against its pages.
struct Checked {
    Json metadata = Json::object(); // the schema's keys in order, confidence_score included
    Json sources = Json::object();  // field key -> {"page": n, "boxes": [[x0,y0,x1,y1],...]} or null
    std::string engine;
    int confidence = 0;
    std::vector<std::string> warnings; // values not in the document, ...
    std::string fieldEngines;          // "date (heuristic), total_amount (llama3)", when engines were mixed
};

// {"page": n, "boxes": [...]}, or null.
Json sourceJson(const std::optional<FieldSource>& source);

// Whether an extraction came from a model (not the rules, not a failure).
bool fromModel(const Extraction& ex);

// The extraction with a source for every field: the extractor's own when the words under its
// boxes hold the value, else where the value is found, else null. With a model's extraction,
// `rules` is the rule-based extraction of the same pages; fields are then chosen one by one
// and the confidence weighs the model's own score against what the page confirms. A model
// value not in the document caps the confidence below `threshold`.
Checked check(const nlohmann::ordered_json& fieldsToExtract, const Extraction& extraction, const Extraction* rules,
              const std::vector<PageText>& pages, int threshold);

// Sources of metadata a person set: a field keeps its source only while its value is the
// one it had (`before`, `beforeSources`); an edited or new field's source is null.
Json sourcesAfterEdit(const Json& metadata, const Json& before, const Json& beforeSources);

} // namespace field_evidence
