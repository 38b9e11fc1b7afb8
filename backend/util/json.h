#pragma once

#include <nlohmann/json.hpp>

// Bodies keep member order: field order is meaningful to the screens.
using Json = nlohmann::ordered_json;

// Serialises without ever throwing on text that is not valid UTF-8 (PDF text can be anything).
inline std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
