#pragma once

#include "core/activity_log.h"
#include "core/result.h"
#include "store/store.h"
#include "util/json.h"

// Diagnostic feedback from the app, kept in the store.
class FeedbackService {
public:
    FeedbackService(Store& store, ActivityLog& log) : _store(store), _log(log) {}

    static constexpr size_t kMaxTextChars = 20000;

    // POST /api/feedback: {text, os, route, telemetry}. Answers {"status": "received", "id"}.
    Result<Json> submit(const Json& body);

private:
    Store& _store;
    ActivityLog& _log;
};
