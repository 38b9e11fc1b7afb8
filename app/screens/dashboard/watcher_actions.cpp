// The watcher panel's actions: pause and resume, scan now, undo the last routing, the
// routing preview and the monitored folder.
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/directory_dialog.h"

#include "screens/dashboard/dry_run_dialog.h"
#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

// A decodable 200 body, else the failure's description.
std::optional<QString> failureOf(const ApiReply& reply, std::optional<ordered_json>& body) {
    if (reply.transportFailure) return reply.errorText;
    body = reply.json();
    if (!body || !body->is_object()) return QStringLiteral("The backend's answer is not valid JSON.");
    return std::nullopt;
}

} // namespace

QCoro::Task<> DashboardScreen::_toggleWatcher() {
    QPointer<DashboardScreen> self(this);
    _state._isWatcherBusy = true;
    _rebuildLive();
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/toggle"));
    if (!self) co_return;
    if (reply.ok() || reply.transportFailure) {
        std::optional<ordered_json> body;
        if (const auto failure = failureOf(reply, body)) {
            showNotice(this, QStringLiteral("Error toggling watcher: ") + *failure, DesignTokens::error);
        } else {
            const auto active = body->find("active");
            const auto status = body->find("status");
            _state._watcherActive = active != body->end() && active->is_boolean() ? active->get<bool>() : true;
            _state._watcherStatus = status != body->end() && status->is_string()
                                        ? QString::fromStdString(status->get<std::string>())
                                        : QStringLiteral("idle");
            _fetchWatcherStatus();
        }
    }
    // Another status changes nothing and shows nothing.
    _state._isWatcherBusy = false;
    _rebuildLive();
}

QCoro::Task<> DashboardScreen::_triggerManualScan() {
    QPointer<DashboardScreen> self(this);
    _state._isScanning = true;
    _rebuildLive();
    // A scan files what it finds before it answers: no time limit.
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/scan"), std::nullopt, ApiClient::kNoTimeLimit);
    if (!self) co_return;
    std::optional<QString> failure;
    std::optional<ordered_json> body;
    if (!reply.ok() && !reply.transportFailure)
        failure = reply.failureText(QStringLiteral("Scan failed"));
    else
        failure = failureOf(reply, body);
    if (failure) {
        showNotice(this, QStringLiteral("Error triggering scan: ") + *failure, DesignTokens::error);
    } else {
        const auto processed = body->find("processed");
        const qsizetype count = processed != body->end() && processed->is_array() ? qsizetype(processed->size()) : 0;
        showNotice(this, QStringLiteral("Scan complete. Processed %1 file(s).").arg(count), DesignTokens::success);
        _fetchData();
        _fetchWatcherStatus();
    }
    _state._isScanning = false;
    _rebuildLive();
}

QCoro::Task<> DashboardScreen::_undoLastRoute() {
    QPointer<DashboardScreen> self(this);
    _state._isUndoing = true;
    _rebuildLive();
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/routing/undo"), std::nullopt, std::chrono::seconds(60));
    if (!self) co_return;
    const std::optional<ordered_json> body = reply.object();
    if (!body) {
        showNotice(this, QStringLiteral("Undo failed: ") + reply.failure(), DesignTokens::error);
    } else {
        const ordered_json& answer = *body;
        const auto path = answer.find("restored_path");
        const QString restored =
            path != answer.end() && path->is_string() ? QString::fromStdString(path->get<std::string>()) : QString();
        const auto paused = answer.find("watcher_paused");
        const bool watcherPaused = paused != answer.end() && paused->is_boolean() && paused->get<bool>();
        showNotice(this,
                   watcherPaused ? QStringLiteral("Restored \"%1\" and paused watcher so it is not re-routed "
                                                  "immediately.")
                                       .arg(restored)
                                 : QStringLiteral("Restored \"%1\" back to Triage Queue.").arg(restored),
                   DesignTokens::success);
        co_await _fetchData();
        if (!self) co_return;
        co_await _fetchWatcherStatus(true);
        if (!self) co_return;
    }
    _state._isUndoing = false;
    _rebuildLive();
}

void DashboardScreen::_showDryRunDialog() {
    QPointer<DashboardScreen> self(this);
    auto* dialog = new DryRunDialog([self] {
        if (self) self->_triggerManualScan();
    }, this);
    DialogSeam::execDialog(dialog);
    dialog->deleteLater();
}

QCoro::Task<> DashboardScreen::_showDirectoryDialog() {
    QPointer<DashboardScreen> self(this);
    auto* dialog = new DirectoryDialog(_state._incomingDir, this);
    const int result = DialogSeam::execDialog(dialog);
    const QString path = dialog->path();
    dialog->deleteLater();
    if (!self || result != QDialog::Accepted) co_return;
    if (path.isEmpty() || path == _state._incomingDir) co_return;
    co_await _updateMonitoredDirectory(path);
}

QCoro::Task<> DashboardScreen::_updateMonitoredDirectory(QString path) {
    QPointer<DashboardScreen> self(this);
    ordered_json body = ordered_json::object();
    body["incoming_dir"] = path.toStdString();
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/directory"), body);
    if (!self) co_return;
    if (!reply.ok()) {
        const QString failure = reply.failureText(QStringLiteral("Failed to update directory"));
        showNotice(this, QStringLiteral("Error updating directory: ") + failure, DesignTokens::error);
        co_return;
    }
    showNotice(this, QStringLiteral("Monitored directory updated to \"%1\"").arg(path), DesignTokens::success);
    _fetchWatcherStatus();
    _fetchData();
}
