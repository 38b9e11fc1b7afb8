#include "screens/dashboard/dashboard_controller.h"

#include "services/api_client.h"
#include "utils/constants.h"
#include "utils/json_member.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

const QString kAuthFailed = QStringLiteral(
    "Authentication failed (HTTP 401) against http://127.0.0.1:8000. A stale uvicorn instance may be using a "
    "different VELLUMAR_API_TOKEN.");
const QString kCannotConnect =
    QStringLiteral("Could not connect to the Vellumar engine at http://127.0.0.1:8000. Make sure it is running.");

// One loading request through the kit's request path. The loading requests have no time
// limit of their own.
QCoro::Task<ApiReply> load(QString path) {
    ApiReply reply = co_await ApiClient::call("GET", path, std::nullopt, ApiClient::kNoTimeLimit);
    if (!reply.ok() && reply.transportFailure)
        qDebug().noquote() << "Command Center:" << path << "failed:" << reply.errorText;
    co_return reply;
}

// The body of a 200 reply as JSON; none for any other status or a body that is not JSON.
std::optional<ordered_json> usableBody(const ApiReply& reply) {
    if (!reply.ok()) return std::nullopt;
    return reply.json();
}

// A path as a URL query component, a space as "+".
QString queryComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

} // namespace

DashboardController::DashboardController(QObject* parent) : QObject(parent) {
    // A pause in typing, then one text search: a keystroke never waits for the index.
    _textSearchTimer = new QTimer(this);
    _textSearchTimer->setSingleShot(true);
    _textSearchTimer->setInterval(250ms);
    connect(_textSearchTimer, &QTimer::timeout, this, [this] { _fetchTextMatches(); });
    _sseReconnectTimer = new QTimer(this);
    _sseReconnectTimer->setSingleShot(true);
    _sseReconnectTimer->setInterval(5s);
    connect(_sseReconnectTimer, &QTimer::timeout, this, &DashboardController::_connectEventsStream);
}

DashboardController::~DashboardController() { _closeEventsStream(); }

void DashboardController::start() {
    connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, this,
            &DashboardController::_onBackendReady);
    connect(&AppConstants::isBackendStarting(), &ObservableBase::changed, this,
            &DashboardController::_onBackendStateChanged);
    connect(&AppConstants::backendError(), &ObservableBase::changed, this,
            &DashboardController::_onBackendStateChanged);
    _fetchData();
    _fetchWatcherStatus();
    _fetchSystemLogs();
    _connectEventsStream();
}

void DashboardController::refresh() {
    _fetchData();
    _fetchWatcherStatus();
}

// ---- loading ----

QCoro::Task<> DashboardController::_fetchData() {
    QPointer<DashboardController> self(this);
    const int generation = _fetches.start();
    _state._isFetching = true;
    _state._isLoading = true;
    _state._errorMessage.reset();
    Q_EMIT changed();

    const ApiReply metrics = co_await load(QStringLiteral("/api/metrics"));
    if (!self) co_return;
    const ApiReply listing = co_await load(QStringLiteral("/api/organized/browse?recursive=true"));
    if (!self) co_return;

    // A newer load has already shown its answer: this older one changes nothing.
    if (!_fetches.isNewer(generation)) {
        _state._isFetching = false;
        co_return;
    }
    _fetches.settled = generation;

    if (metrics.statusCode == 401 || listing.statusCode == 401) {
        _state._errorMessage = AppConstants::backendError().value().value_or(kAuthFailed);
        _state._isLoading = false;
        _state._isFetching = false;
        Q_EMIT changed();
        co_return;
    }
    const bool ok = _keepLoadedData(metrics, listing);
    if (ok) {
        co_await _fetchFolderData();
        if (!self) co_return;
        co_await _fetchActiveSchema();
        if (!self) co_return;
    }
    if (!ok) {
        if (AppConstants::isBackendStarting().value()) {
            // The supervisor is bringing the backend up: keep the placeholders, its
            // notifiers start the next attempt.
            _state._isLoading = true;
            _state._errorMessage.reset();
        } else {
            _state._errorMessage = AppConstants::backendError().value().value_or(kCannotConnect);
            _state._isLoading = false;
        }
    }
    _state._isFetching = false;
    Q_EMIT changed();
}

bool DashboardController::_keepLoadedData(const ApiReply& metrics, const ApiReply& listing) {
    const std::optional<ordered_json> metricsBody = usableBody(metrics);
    if (!metricsBody || !listing.ok()) return false;
    // Both replies are read before either is kept, so a listing of the wrong shape
    // leaves the metrics as they were too.
    DashboardState next = _state;
    try {
        next.applyMetrics(*metricsBody);
        next.applyHistory(listing.body);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Command Center: unexpected reply:" << e.what();
        return false;
    }
    // `next` differs from the state only in what the two replies set.
    _state = std::move(next);
    _state._isLoading = false;
    Q_EMIT changed();
    return true;
}

QCoro::Task<> DashboardController::_fetchWatcherStatus(bool quiet) {
    QPointer<DashboardController> self(this);
    const int generation = _watcherLoads.start();
    if (!quiet) {
        _state._isWatcherBusy = true;
        Q_EMIT changed();
    }
    const ApiReply reply = co_await load(QStringLiteral("/api/watcher/status"));
    if (!self) co_return;
    const std::optional<ordered_json> body = usableBody(reply);
    if (body && _watcherLoads.isNewer(generation)) {
        try {
            _state.applyWatcherStatus(*body);
            _watcherLoads.settled = generation;
        } catch (const std::exception& e) {
            qDebug().noquote() << "Command Center: unexpected watcher status:" << e.what();
        }
    }
    _state._isWatcherBusy = false;
    Q_EMIT changed();
}

QCoro::Task<> DashboardController::_fetchActiveSchema() {
    QPointer<DashboardController> self(this);
    try {
        const ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/schema"));
        if (!self) co_return;
        const std::optional<ordered_json> schema = reply.object();
        if (!schema) {
            // Silent: the filters keep their fields.
            qDebug().noquote() << "Command Center: schema not read:" << reply.failure();
            co_return;
        }
        _state.applySchema(*schema);
        Q_EMIT changed();
    } catch (const std::exception& e) {
        // Silent: the filters keep their fields.
        qDebug().noquote() << "Command Center: schema not read:" << e.what();
    }
}

QCoro::Task<> DashboardController::_fetchFolderData() {
    QPointer<DashboardController> self(this);
    const int generation = _folderLoads.start();
    _state._isFolderLoading = true;
    Q_EMIT changed();
    const ApiReply reply =
        co_await load(QStringLiteral("/api/organized/browse?path=") + queryComponent(_state._currentPath));
    if (!self) co_return;
    // Only the folder asked for last may fill the browser.
    if (!_folderLoads.isLatest(generation)) co_return;
    if (reply.ok()) {
        try {
            _state.applyFolderListing(reply.body);
        } catch (const std::exception& e) {
            qDebug().noquote() << "Command Center: unexpected folder listing:" << e.what();
        }
    }
    _state._isFolderLoading = false;
    Q_EMIT changed();
}

void DashboardController::_onBackendReady() {
    // The live stream comes back at once, also while a load runs or data is shown; what it
    // missed meanwhile is read again when it opens.
    if (!_sseSubscription) _connectEventsStream();
    if (!_state._isLoading && !_state._errorMessage) return;
    if (_state._isFetching) return;
    _fetchData();
    _fetchWatcherStatus(true);
    _fetchSystemLogs();
}

void DashboardController::_onBackendStateChanged() {
    if (AppConstants::isBackendStarting().value()) return;
    if (const auto& error = AppConstants::backendError().value()) {
        _state._errorMessage = *error;
        _state._isLoading = false;
        Q_EMIT changed();
        return;
    }
    if (_state._isLoading && !_state._errorMessage && !_state._isFetching) _fetchData();
}

// ---- search, filters and folders ----

void DashboardController::setSearchText(const QString& text) {
    if (_state._searchText == text) return;
    _state._searchText = text;
    if (text.trimmed() != _state._textMatchQuery) _textSearchTimer->start();
    Q_EMIT changed();
}

QCoro::Task<> DashboardController::_fetchTextMatches() {
    QPointer<DashboardController> self(this);
    const int generation = _textSearches.start();
    const QString query = _state._searchText.trimmed();
    QHash<QString, int> matches;
    // One letter would match most of the archive; the metadata search covers it.
    if (query.size() >= 2) {
        const ApiReply reply = co_await load(QStringLiteral("/api/documents/search?q=") + queryComponent(query));
        if (!self || !_textSearches.isLatest(generation)) co_return;
        const std::optional<ordered_json> body = usableBody(reply);
        if (const ordered_json* list = body ? JsonMember::list(*body, "matches") : nullptr)
            for (const ordered_json& m : *list) {
                const std::optional<QString> id = JsonMember::text(m, "id");
                if (!id) continue;
                const auto page = m.find("page");
                matches.insert(*id, page != m.end() && page->is_number_integer() ? page->get<int>() : 1);
            }
    }
    if (query != _state._searchText.trimmed()) co_return; // typed on meanwhile: its own search follows
    _state._textMatchQuery = query;
    _state._textMatches = std::move(matches);
    Q_EMIT changed();
}

void DashboardController::selectCategory(const QString& category) {
    _state._selectedDocType = _state._selectedDocType == category ? kAll : category;
    Q_EMIT changed();
}

void DashboardController::setFilter(QString DashboardState::*filter, const QString& value) {
    _state.*filter = value;
    Q_EMIT changed();
}

void DashboardController::resetFilters() {
    _state.resetFilters();
    Q_EMIT changed();
}

void DashboardController::setViewMode(const QString& mode) {
    if (_state._viewMode == mode) return;
    _state._viewMode = mode;
    Q_EMIT changed();
}

void DashboardController::openFolder(const QString& path) {
    _state._currentPath = path;
    _fetchFolderData();
}

void DashboardController::retryConnection() {
    AppConstants::requestBackendRetry();
    _fetchData();
    _fetchWatcherStatus();
    _connectEventsStream();
}
