/*
 * Gives typed access to one member of a JSON object. member finds the member only when the value
 * is an object, and each reader then accepts it only in its own type, so a missing key, null and
 * another type all come back as none.
 */
#include "utils/json_member.h"

namespace JsonMember {

namespace {
const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

std::optional<QString> text(const nlohmann::ordered_json& object, const char* key) {
    const nlohmann::ordered_json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> flag(const nlohmann::ordered_json& object, const char* key) {
    const nlohmann::ordered_json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

const nlohmann::ordered_json* list(const nlohmann::ordered_json& object, const char* key) {
    const nlohmann::ordered_json* v = member(object, key);
    return v && v->is_array() ? v : nullptr;
}

} // namespace JsonMember
