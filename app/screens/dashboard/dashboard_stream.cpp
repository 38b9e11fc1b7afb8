// The Command Center's live side: the event stream GET /api/events, what its events
// do, its reconnects, and the system log.
#include "screens/dashboard/dashboard_controller.h"
#include "screens/dashboard/dashboard_events.h"

#include "services/api_client.h"
#include "services/http_helpers.h"
#include "utils/constants.h"

#include <QDebug>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

using nlohmann::ordered_json;

void DashboardController::setReconnectDelay(std::chrono::milliseconds delay) { _sseReconnectTimer->setInterval(delay); }

QCoro::Task<> DashboardController::_fetchSystemLogs() {
    QPointer<DashboardController> self(this);
    const ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/logs"));
    if (!self || !reply.ok()) co_return;
    const std::optional<ordered_json> body = reply.json();
    if (!body || !body->is_object()) co_return;
    QList<LogEntry> logs;
    if (const auto it = body->find("logs"); it != body->end() && !it->is_null()) {
        if (!it->is_array()) co_return;
        for (const ordered_json& entry : *it) logs.append(LogEntry::fromJson(entry));
    }
    _state._systemLogs = std::move(logs);
    Q_EMIT liveChanged();
}

void DashboardController::_closeEventsStream() {
    _sseReconnectTimer->stop();
    if (_sseSubscription) {
        disconnect(_sseSubscription, nullptr, this, nullptr);
        _sseSubscription->deleteLater();
        _sseSubscription = nullptr;
    }
    if (QNetworkReply* reply = _sseClient) {
        _sseClient = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void DashboardController::_connectEventsStream() {
    _closeEventsStream();
    QNetworkReply* reply = ApiClient::network().get(BackendHttp::eventStreamRequest());
    _sseClient = reply;
    // Status and headers first; the body is read by the reader once the status is 200.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { _onEventsStreamHeaders(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Over before it opened: refused, reset, or an answer other than 200.
        if (_sseClient != reply || _sseSubscription) return;
        _closeEventsStream();
        _scheduleSseReconnect();
    });
}

void DashboardController::_onEventsStreamHeaders(QNetworkReply* reply) {
    if (_sseClient != reply || _sseSubscription) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    if (status.toInt() != 200) {
        qDebug().noquote() << "Command Center: event stream answered HTTP" << status.toInt();
        _closeEventsStream();
        _scheduleSseReconnect();
        return;
    }
    // A stream that opens again means the backend is back.
    if (_state._errorMessage && !_state._isFetching) {
        _fetchData();
        _fetchWatcherStatus(true);
        _fetchSystemLogs();
    } else if (_sseOpenedBefore) {
        // Whatever changed while no stream was open was announced to nobody (a document
        // filed just after a restart, say): read the archive and the log once more.
        _reloadForChanges();
        AppConstants::notifyDocumentsChanged();
        _fetchSystemLogs();
    }
    _sseOpenedBefore = true;
    auto* reader = new EventStreamReader(reply, this);
    _sseSubscription = reader;
    connect(reader, &EventStreamReader::eventReceived, this, &DashboardController::_handleSseEvent);
    connect(reader, &EventStreamReader::ended, this, [this, reader] {
        if (_sseSubscription != reader) return;
        _closeEventsStream();
        _scheduleSseReconnect();
    });
}

void DashboardController::_scheduleSseReconnect() { _sseReconnectTimer->start(); }

void DashboardController::_handleSseEvent(const QString& name, const QString& data) {
    const DashboardEvents::Outcome outcome =
        DashboardEvents::apply(name, data,
                               {_state._watcherActive, _state._watcherStatus, _state._watcherCurrentFile,
                                _state._incomingDir, _state._systemLogs});
    switch (outcome.effect) {
    case DashboardEvents::Effect::None: return;
    case DashboardEvents::Effect::WatcherChanged:
        // The monitored folder is part of every inbox entry's path.
        if (outcome.incomingDirChanged) Q_EMIT changed();
        else Q_EMIT liveChanged();
        return;
    case DashboardEvents::Effect::LogAppended: Q_EMIT liveChanged(); return;
    case DashboardEvents::Effect::DocumentsChanged:
        _reloadForChanges();
        AppConstants::notifyDocumentsChanged();
        return;
    }
}

void DashboardController::_reloadForChanges() {
    if (_eventReloadRunning) _eventReloadPending = true;
    else _runEventReloads();
}

QCoro::Task<> DashboardController::_runEventReloads() {
    // A burst of changes while a reload runs costs one more reload, not one per change:
    // each reload reads the archive as it is then.
    QPointer<DashboardController> self(this);
    _eventReloadRunning = true;
    do {
        _eventReloadPending = false;
        ++_eventReloads;
        _fetchWatcherStatus(true);
        co_await _fetchData();
        if (!self) co_return;
    } while (_eventReloadPending);
    _eventReloadRunning = false;
    Q_EMIT eventReloadsSettled();
}
