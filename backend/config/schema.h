#pragma once

#include "util/json.h"

#include <optional>
#include <string>
#include <vector>

// The one active extraction configuration.
struct Schema {
    std::string industry;
    std::string incomingDir;
    Json fieldsToExtract = Json::object(); // key -> instruction, in order
    std::string folderStructure;

    Json toJson() const;
};

namespace schema {

inline constexpr const char* kConfidenceKey = "confidence_score";
inline constexpr const char* kConfidenceDescription = "A score from 1-100 on how confident you are in this extraction.";

// The four built-in industry presets, in their fixed order.
Json presets();
// Property management preset with ./Incoming as inbox.
Schema defaults();

// Checks a posted schema body. On success fills `out` (confidence_score appended when
// missing); otherwise returns the reason, worded for the user.
std::optional<std::string> parse(const Json& body, Schema& out);

// Field keys used as {placeholders} in a folder template, in order of appearance.
std::vector<std::string> templateKeys(const std::string& folderStructure);

} // namespace schema
