#pragma once

#include "core/activity_log.h"
#include "core/result.h"
#include "pipeline/sender_learning.h"
#include "store/store.h"

// Learned senders: what the backend remembers of the user's confirmations, to look at and
// forget.
class LearnedSenders {
public:
    LearnedSenders(SenderLearning& learning, Store& store, ActivityLog& log)
        : _learning(learning), _store(store), _log(log) {}

    // GET /api/senders.
    Json listing() { return _learning.listing(); }
    // {"status": "deleted", "count"}.
    Json forgetAll();
    // {"status": "deleted", "id"}; NotFound when no profile has this id.
    Result<Json> forget(int64_t id);

private:
    SenderLearning& _learning;
    Store& _store;
    ActivityLog& _log;
};
