/*
 * Validates a feedback post and stores its text, platform, route and telemetry, then logs where it
 * came from. The description must be non-blank and within kMaxTextChars; telemetry must be an
 * object when given.
 */
#include "services/feedback_service.h"

#include "core/json_input.h"

#include <string>

namespace {

// A text member, or "" when it is absent or not a text.
std::string textOr(const Json& body, const char* key) {
    const auto it = body.find(key);
    // Absent or non-text members become "", so os and route are optional.
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

Result<Json> FeedbackService::submit(const Json& body) {
    const auto text = textMember(body, "text");
    // A missing or non-text `text` member fails with textMember's own error.
    if (!text) return text.failure();
    const std::string& description = *text;
    if (description.find_first_not_of(" \t\r\n") == std::string::npos)
        return {ErrorKind::Invalid, "Feedback description cannot be empty."};
    // The limit compares the byte length of the UTF-8 text.
    if (description.size() > kMaxTextChars)
        return {ErrorKind::TooLarge,
                "Feedback description is too long (at most " + std::to_string(kMaxTextChars) + " characters)."};
    // No telemetry stores an empty object; any non-object value is refused.
    const Json telemetry = body.contains("telemetry") ? body["telemetry"] : Json::object();
    if (!telemetry.is_object()) return {ErrorKind::Invalid, "'telemetry' must be an object."};
    const std::string route = textOr(body, "route");
    const int64_t id = _store.addFeedback(description, textOr(body, "os"), route, dumpJson(telemetry));
    _log.info("Feedback received from " + (route.empty() ? std::string("the app") : route));
    Json j = Json::object();
    j["status"] = "received";
    j["id"] = id;
    return j;
}
