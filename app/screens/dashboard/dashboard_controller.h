#pragma once

#include "screens/dashboard/dashboard_state.h"
#include "services/http_helpers.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <chrono>

struct ApiReply;

class QTimer;

// What the Command Center does without drawing anything: it owns the screen's
// DashboardState, loads it from the backend, keeps the live event stream open, listens
// to the shared backend observables, and runs the user's actions. After every change it
// says which part of the view needs redrawing (`changed` for everything, `liveChanged`
// for the watcher fields and the log); the screen draws from the state.
//
// Loaders never report failure to the caller; each checks that the controller still
// exists after every wait. The event stream is reopened 5 s after it fails or ends, for
// as long as the controller lives. The loads and the stream live in
// dashboard_controller.cpp and dashboard_stream.cpp, the watcher's actions in
// watcher_actions.cpp.
class DashboardController final : public QObject {
    Q_OBJECT
public:
    explicit DashboardController(QObject* parent = nullptr);
    ~DashboardController() override;

    DashboardState& state() { return _state; }
    const DashboardState& state() const { return _state; }

    // Listens to the backend observables and starts the first loads and the stream.
    void start();

    // Loaders.
    QCoro::Task<> _fetchData();
    QCoro::Task<> _fetchWatcherStatus(bool quiet = false);
    // Asks the backend which documents hold the search words in their page text; the
    // typed query is matched against the metadata at once, these join when they arrive.
    QCoro::Task<> _fetchTextMatches();
    QCoro::Task<> _fetchActiveSchema();
    QCoro::Task<> _fetchFolderData();
    QCoro::Task<> _fetchSystemLogs();
    // The metrics and the recursive listing in hand: keeps both when both are usable
    // and announces the change; false (nothing kept) when either is not.
    bool _keepLoadedData(const ApiReply& metrics, const ApiReply& listing);
    // The archive and the watcher read again ("Refresh", F5, after a document action).
    void refresh();

    // Listeners on the shared backend observables.
    void _onBackendReady();
    void _onBackendStateChanged();

    // Live event stream.
    void _connectEventsStream();
    void _handleSseEvent(const QString& name, const QString& data);
    void _scheduleSseReconnect();
    bool hasEventSubscription() const { return !_sseSubscription.isNull(); }
    bool isEventStreamOpen() const { return !_sseClient.isNull(); }
    QTimer* reconnectTimer() const { return _sseReconnectTimer; }
    QTimer* textSearchTimer() const { return _textSearchTimer; }
    // Test seam: the reconnect delay (5 s in the product).
    void setReconnectDelay(std::chrono::milliseconds delay);
    // Loads started by the event stream: a "documents_changed" event, or a reopened stream
    // catching up (for tests and the benchmark).
    int eventReloadCount() const { return _eventReloads; }

    // Watcher actions. Their outcome is told through `notice`.
    QCoro::Task<> _toggleWatcher();
    QCoro::Task<> _triggerManualScan();
    QCoro::Task<> _undoLastRoute();
    QCoro::Task<> _updateMonitoredDirectory(QString path);

    // Search and filters.
    void setSearchText(const QString& text);
    void selectCategory(const QString& category); // a legend chip: select, or back to "All"
    // One of the toolbar's dropdowns (`&DashboardState::_selectedStatus`, ...).
    void setFilter(QString DashboardState::*filter, const QString& value);
    void resetFilters();
    void setViewMode(const QString& mode);
    void openFolder(const QString& path);
    void retryConnection();

Q_SIGNALS:
    // The state changed: redraw everything from it.
    void changed();
    // Only what the watcher fields and the log feed changed.
    void liveChanged();
    // A message for the user: the outcome of an action.
    void notice(const QString& text, bool failure);
    // The reloads the event stream started have all ended (a burst's one more included).
    void eventReloadsSettled();

private:
    // Sets a busy flag of a watcher action and announces it.
    void _setBusy(bool DashboardState::*flag, bool busy);
    void _closeEventsStream();
    void _onEventsStreamHeaders(QNetworkReply* reply);
    // A change announced by the stream (or missed while it was down): reload, coalesced.
    void _reloadForChanges();
    QCoro::Task<> _runEventReloads();

    DashboardState _state;

    // Older answers never overwrite newer ones. The requests of one kind are numbered as
    // they start; a reply is applied only when no later request of its kind has been
    // applied already (isNewer), or, for folders and text search, while its request is
    // still the latest (isLatest).
    struct Requests {
        int started = 0;
        int settled = 0;
        int start() { return ++started; }
        bool isLatest(int request) const { return request == started; }
        bool isNewer(int request) const { return request > settled; }
    };
    Requests _fetches;
    Requests _watcherLoads;
    Requests _folderLoads;
    Requests _textSearches;
    QTimer* _textSearchTimer = nullptr;

    // Event stream: the reply that carries it, its reader, and the reconnect timer.
    QPointer<QNetworkReply> _sseClient;
    QPointer<EventStreamReader> _sseSubscription;
    QTimer* _sseReconnectTimer = nullptr;
    // A stream opened once already: the next one that opens has missed events.
    bool _sseOpenedBefore = false;
    // "documents_changed" during a reload it started: one more reload when that ends.
    bool _eventReloadRunning = false;
    bool _eventReloadPending = false;
    int _eventReloads = 0;
};
