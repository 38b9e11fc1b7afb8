/*
 * Forgets learned sender profiles in the store and logs each removal.
 */
#include "services/learned_senders.h"

Json LearnedSenders::forgetAll() {
    const int64_t gone = _store.deleteAllSenderProfiles();
    _log.info("Forgot every learned sender (" + std::to_string(gone) + ")");
    return Json{{"status", "deleted"}, {"count", gone}};
}

Result<Json> LearnedSenders::forget(int64_t id) {
    const auto profile = _store.senderProfile(id);
    // The profile is read first so its name can be logged; NotFound also when the delete itself
    // reports nothing removed.
    if (!profile || !_store.deleteSenderProfile(id))
        return {ErrorKind::NotFound, "No learned sender " + std::to_string(id) + "."};
    _log.info("Forgot the learned sender " + profile->name);
    return Json{{"status", "deleted"}, {"id", id}};
}
