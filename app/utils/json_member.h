#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

// A member of a JSON object read as one type: none when the value is not an object, or
// the member is missing, null or of another type. For answers whose other shapes count
// as absent.
namespace JsonMember {

std::optional<QString> text(const nlohmann::ordered_json& object, const char* key);
std::optional<bool> flag(const nlohmann::ordered_json& object, const char* key);
// The member when it is an array, else null.
const nlohmann::ordered_json* list(const nlohmann::ordered_json& object, const char* key);

} // namespace JsonMember
