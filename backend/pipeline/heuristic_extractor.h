#pragma once

#include "pipeline/extractor.h"

// Keyword and pattern extraction that works without a model: document type by keywords
// (including the examples named in a field's instruction), dates, amounts, street
// addresses and labelled parties. Its confidence grows with the share of fields it found,
// so sparse documents land in manual review.
class HeuristicExtractor final : public MetadataExtractor {
public:
    Extraction extract(const nlohmann::ordered_json& fieldsToExtract, const std::vector<PageText>& pages,
                       const std::string& fileName) override;
};
