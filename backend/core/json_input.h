#pragma once

#include "core/result.h"
#include "util/json.h"

#include <string>

// A member of a request body that must be a text: Invalid when it is missing or not one.
inline Result<std::string> textMember(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return {ErrorKind::Invalid, std::string("'") + key + "' is required and must be a text."};
    return it->get<std::string>();
}
