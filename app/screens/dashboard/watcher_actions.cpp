// The watcher panel's actions: pause and resume, scan now, undo the last routing and the
// monitored folder.
#include "screens/dashboard/dashboard_controller.h"
#include "services/api_client.h"
#include "utils/json_member.h"

#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

// A decodable 200 body, else the failure's description.
std::optional<QString> failureOf(const ApiReply& reply, std::optional<ordered_json>& body) {
    // Callers come here only with an ok reply or a transport failure; a transport failure returns
    // its text at once and leaves `body` unset.
    if (reply.transportFailure) return reply.errorText;
    body = reply.json();
    // A body that parses but is not an object, such as an array, counts as a failure as well.
    if (!body || !body->is_object()) return QStringLiteral("The backend's answer is not valid JSON.");
    return std::nullopt;
}

} // namespace

// The pointer to member lets one helper set any of the state's busy flags; each change emits
// liveChanged() so listeners redraw buttons and spinners.
void DashboardController::_setBusy(bool DashboardState::*flag, bool busy) {
    _state.*flag = busy;
    Q_EMIT liveChanged();
}

QCoro::Task<> DashboardController::_toggleWatcher() {
    // The controller may be destroyed while the request is awaited; the guard is checked after
    // each resume, before `_state` is touched.
    QPointer<DashboardController> self(this);
    _setBusy(&DashboardState::_isWatcherBusy, true);
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/toggle"));
    if (!self) co_return;
    if (reply.ok() || reply.transportFailure) {
        std::optional<ordered_json> body;
        if (const auto failure = failureOf(reply, body)) {
            Q_EMIT notice(QStringLiteral("Error toggling watcher: ") + *failure, true);
        } else {
            // A missing "active" counts as active and a missing "status" as "idle"; the status
            // refresh is started but not awaited, so busy clears without waiting for it.
            _state._watcherActive = JsonMember::flag(*body, "active").value_or(true);
            _state._watcherStatus = JsonMember::text(*body, "status").value_or(QStringLiteral("idle"));
            _fetchWatcherStatus();
        }
    }
    // Another status changes nothing and shows nothing.
    _setBusy(&DashboardState::_isWatcherBusy, false);
}

QCoro::Task<> DashboardController::_triggerManualScan() {
    QPointer<DashboardController> self(this);
    _setBusy(&DashboardState::_isScanning, true);
    // A scan files what it finds before it answers: no time limit.
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/watcher/scan"), std::nullopt, ApiClient::kNoTimeLimit);
    if (!self) co_return;
    std::optional<QString> failure;
    std::optional<ordered_json> body;
    // Unlike the toggle, a non-OK HTTP status is reported, using failureText() with "Scan failed"
    // as its fallback; otherwise failureOf() handles transport failures and undecodable bodies.
    if (!reply.ok() && !reply.transportFailure) failure = reply.failureText(QStringLiteral("Scan failed"));
    else failure = failureOf(reply, body);
    if (failure) {
        Q_EMIT notice(QStringLiteral("Error triggering scan: ") + *failure, true);
    } else {
        const ordered_json* processed = JsonMember::list(*body, "processed");
        // With no "processed" list the count is 0, so the notice reads "Processed 0 file(s)".
        const qsizetype count = processed ? qsizetype(processed->size()) : 0;
        Q_EMIT notice(QStringLiteral("Scan complete. Processed %1 file(s).").arg(count), false);
        // Both refreshes are started without being awaited, so `_isScanning` clears straight
        // after.
        _fetchData();
        _fetchWatcherStatus();
    }
    _setBusy(&DashboardState::_isScanning, false);
}

QCoro::Task<> DashboardController::_undoLastRoute() {
    QPointer<DashboardController> self(this);
    _setBusy(&DashboardState::_isUndoing, true);
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/routing/undo"), std::nullopt, std::chrono::seconds(60));
    if (!self) co_return;
    // Only an object body counts as success; anything else shows reply.failure().
    const std::optional<ordered_json> body = reply.object();
    if (!body) {
        Q_EMIT notice(QStringLiteral("Undo failed: ") + reply.failure(), true);
    } else {
        // A missing "restored_path" leaves empty quotes in the notice.
        const QString restored = JsonMember::text(*body, "restored_path").value_or(QString());
        const bool watcherPaused = JsonMember::flag(*body, "watcher_paused").value_or(false);
        Q_EMIT notice(watcherPaused ? QStringLiteral("Restored \"%1\" and paused watcher so it is not re-routed "
                                                     "immediately.")
                                          .arg(restored)
                                    : QStringLiteral("Restored \"%1\" back to Triage Queue.").arg(restored),
                      false);
        // Here both refreshes are awaited in turn, so `_isUndoing` stays set until both are done;
        // if the controller is gone after either one, the coroutine ends without clearing the
        // flag.
        co_await _fetchData();
        if (!self) co_return;
        co_await _fetchWatcherStatus(true);
        if (!self) co_return;
    }
    _setBusy(&DashboardState::_isUndoing, false);
}

QCoro::Task<> DashboardController::_updateMonitoredDirectory(QString path) {
    QPointer<DashboardController> self(this);
    ordered_json body = ordered_json::object();
    // The folder is sent as its std::string form under "incoming_dir".
    body["incoming_dir"] = path.toStdString();
    // No busy flag is set for this action, and no time limit argument is passed.
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/directory"), body);
    if (!self) co_return;
    // On failure nothing is refreshed; on success the status and the data are refetched without
    // being awaited.
    if (!reply.ok()) {
        const QString failure = reply.failureText(QStringLiteral("Failed to update directory"));
        Q_EMIT notice(QStringLiteral("Error updating directory: ") + failure, true);
        co_return;
    }
    Q_EMIT notice(QStringLiteral("Monitored directory updated to \"%1\"").arg(path), false);
    _fetchWatcherStatus();
    _fetchData();
}
