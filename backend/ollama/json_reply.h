#pragma once

#include <nlohmann/json.hpp>

// An HTTP answer as a handler sends it: status and JSON body.
struct JsonReply {
    int status = 200;
    nlohmann::ordered_json body;
};
