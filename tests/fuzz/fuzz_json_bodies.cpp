// Every JSON request body goes through the shared body parser first; what it accepts is
// then read by the schema validator and written back out as the handlers do. Nothing here
// may crash, hang or run out of stack, whatever the bytes.
#include "config/schema.h"
#include "http/http_util.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    httplib::Request req;
    req.body.assign(reinterpret_cast<const char*>(data), size);
    auto body = http::jsonObjectBody(req);
    if (!body) {
        // A refusal always says why: bad input (422) or over a limit (413).
        httplib::Response res;
        http::sendFailure(res, body.failure());
        if (res.status != 413 && res.status != 422) std::abort();
        if (res.body.find("\"detail\"") == std::string::npos) std::abort();
        return 0;
    }
    // What the handlers do with an accepted body: copy members, print them, validate a schema.
    Json copy = *body;
    std::string printed = dumpJson(copy);
    if (Json::parse(printed, nullptr, false).is_discarded()) std::abort();
    Schema s;
    if (!schema::parse(*body, s)) {
        if (s.fieldsToExtract.empty() || !s.fieldsToExtract.contains(schema::kConfidenceKey)) std::abort();
    }
    for (const char* key : {"metadata", "telemetry", "history"})
        if (body->contains(key)) (void)dumpJson((*body)[key]);
    return 0;
}
