#pragma once

#include "screens/dashboard/dashboard_state.h"
#include "services/http_helpers.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <chrono>

struct ApiReply;

class QPushButton;
class QNetworkReply;
class QTimer;
class AccentOutlineButton;
class EventStreamReader;
class WatcherPanel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class Breadcrumbs;
class CategoryBar;
class DashboardAssistantPanel;
class DashboardExports;
class DocumentActions;
class EmptyState;
class FileCollectionView;
class FilterToolbar;
class FolderGrid;
class GlyphButton;
class Panel;
class ProgressBanner;
class StatCardsRow;
class SystemLogsConsole;
class TokenText;

// The Command Center, first workspace of the main shell: archive metrics, the merged
// list of archived and waiting files with search and filters, the folder explorer,
// and the places where the watcher panel, the log console and the docked assistant sit.
//
// State lives in DashboardState (plain, testable); this class loads it from the
// backend, reacts to the shared backend observables, and refreshes its parts from it.
// The live event stream, the system log and the watcher panel's actions live in
// dashboard_stream.cpp and watcher_actions.cpp. Other dashboard pieces plug in here:
//   - document details, delete, re-process: `_showDetailsDialog`;
//   - reports and exports: the "Export CSV" / "Export Summary" header buttons;
//   - docked assistant panel: `assistantPanel()` in `assistantSlot()`, the column at the right.
class DashboardScreen final : public QWidget {
    Q_OBJECT
public:
    // `loadOnStart` false builds the screen without touching the backend (previews).
    explicit DashboardScreen(QWidget* parent = nullptr, bool loadOnStart = true);
    ~DashboardScreen() override;

    DashboardState& state() { return _state; }
    const DashboardState& state() const { return _state; }

    // Loaders. They never report failure to the caller; each checks that the screen
    // still exists after every wait.
    QCoro::Task<> _fetchData();
    QCoro::Task<> _fetchWatcherStatus(bool quiet = false);
    // Asks the backend which documents hold the search words in their page text; the
    // typed query is matched against the metadata at once, these join when they arrive.
    QCoro::Task<> _fetchTextMatches();
    QCoro::Task<> _fetchActiveSchema();
    QCoro::Task<> _fetchFolderData();
    // The metrics and the recursive listing in hand: keeps both when both are usable
    // and refreshes the screen; false (nothing kept) when either is not.
    bool _keepLoadedData(const ApiReply& metrics, const ApiReply& listing);

    // Listeners on the shared backend observables.
    void _onBackendReady();
    void _onBackendStateChanged();

    // Live event stream and system log. The stream is reopened 5 s after it fails or
    // ends, for as long as the screen lives.
    QCoro::Task<> _fetchSystemLogs();
    void _connectEventsStream();
    void _handleSseEvent(const QString& name, const QString& data);
    void _scheduleSseReconnect();
    bool hasEventSubscription() const { return !_sseSubscription.isNull(); }
    bool isEventStreamOpen() const { return !_sseClient.isNull(); }
    QTimer* reconnectTimer() const { return _sseReconnectTimer; }
    QTimer* textSearchTimer() const { return _textSearchTimer; }
    // Test seam: the reconnect delay (5 s in the product).
    void setReconnectDelay(std::chrono::milliseconds delay);

    // Watcher actions (the watcher panel's controls).
    QCoro::Task<> _toggleWatcher();
    QCoro::Task<> _triggerManualScan();
    QCoro::Task<> _undoLastRoute();
    QCoro::Task<> _showDirectoryDialog();
    QCoro::Task<> _updateMonitoredDirectory(QString path);
    void _showDryRunDialog();

    // Refreshes every part from the state: the filter runs once here, the merge and the
    // filter choices only when the records changed; parts whose values did not change
    // are left alone.
    void _rebuild();
    // Refreshes what the watcher fields and the log feed (watcher panel, pipeline,
    // banner, log console) without touching the file views.
    void _rebuildLive();

    // User actions (also called by tests).
    void setSearchText(const QString& text);
    void selectCategory(const QString& category); // a legend chip: select, or back to "All"
    void resetFilters();
    void setViewMode(const QString& mode);
    void openFolder(const QString& path);
    void retryConnection();
    void toggleAssistant();
    // Below this width the docked assistant and the page do not both fit: the assistant gives
    // way (collapses to its button) instead of covering the page's actions.
    static constexpr int kDockedAssistantMinWidth = 1040;
    // Opens the details of a document (not for entries still in the inbox).
    void _showDetailsDialog(const FileEntry& entry);

    // The top-level form shown now: "loading", "error" or "main".
    QString currentForm() const;
    // What the last rebuild derived.
    const QList<FileEntry>& lastEntries() const { return _entries; }
    // Indexes into lastEntries() of the entries the filters let through.
    const QList<int>& lastFilteredRows() const { return _filteredRows; }

    // Parts, for tests and the pieces that plug in.
    FilterToolbar* filterToolbar() const { return _toolbar; }
    CategoryBar* categoryBar() const { return _categoryBar; }
    StatCardsRow* statCards() const { return _statCards; }
    ProgressBanner* progressBanner() const { return _banner; }
    Breadcrumbs* breadcrumbs() const { return _breadcrumbs; }
    FolderGrid* folderGrid() const { return _folderGrid; }
    FileCollectionView* folderFilesView() const { return _folderFilesView; }
    FileCollectionView* filteredView() const { return _filteredView; }
    SystemLogsConsole* logConsole() const { return _logConsole; }
    WatcherPanel* watcherPanel() const { return _watcherPanel; }
    // Loads started by the event stream: a "documents_changed" event, or a reopened stream
    // catching up (for tests and the benchmark).
    int eventReloadCount() const { return _eventReloads; }
    QWidget* assistantSlot() const { return _assistantColumn; }
    // The docked assistant while it is open, else nullptr.
    DashboardAssistantPanel* assistantPanel() const { return _assistantPanel; }
    QScrollArea* page() const { return _page; }
    bool assistantFillsScreen() const { return _assistantAlone; }
    DocumentActions* documentActions() const { return _documentActions; }
    DashboardExports* exports() const { return _exports; }
    QString explorerTitle() const;
    QString explorerCount() const;
    QString filteredHeaderText() const;
    QString errorText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    // A document was opened (row, card or keyboard); the details dialog answers it.
    void detailsRequested(const FileEntry& entry);
    // The reloads the event stream started have all ended (a burst's one more included).
    void eventReloadsSettled();

private:
    QWidget* _buildLoadingView();
    QWidget* _buildErrorView();
    QWidget* _buildMainView();
    QWidget* _buildHeader();
    QWidget* _buildExplorerHeader();
    QWidget* _buildDirectoryBrowserView();
    QWidget* _buildFilteredResultsView();
    QWidget* _buildAssistantColumn();
    void _setIcons();
    // A file or citation the docked assistant opened (an entry map of the panel).
    void _openFromAssistant(const nlohmann::ordered_json& entryMap);
    void _applyAssistantToggle();
    // The assistant opened where the page cannot stand whole beside it: it fills the screen
    // in the page's place (until closed or the screen is wide again), so nothing is cut.
    void _fitAssistant();
    void _rebuildMain();
    void _closeEventsStream();
    void _onEventsStreamHeaders(QNetworkReply* reply);
    // A change announced by the stream (or missed while it was down): reload, coalesced.
    void _reloadForChanges();
    QCoro::Task<> _runEventReloads();

    DashboardState _state;
    MergedFiles _merged;
    FilterMemo _filterMemo;
    QList<FileEntry> _entries;
    QList<int> _filteredRows;

    // Older answers never overwrite newer ones: a reply is applied only when no later
    // request of its kind has been applied already (folders: only the latest request).
    int _fetchGeneration = 0;
    int _settledFetchGeneration = 0;
    int _watcherGeneration = 0;
    int _settledWatcherGeneration = 0;
    int _folderGeneration = 0;
    int _textSearchGeneration = 0;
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

    QStackedLayout* _forms = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorView = nullptr;
    QWidget* _mainView = nullptr;
    TokenText* _errorMessageText = nullptr;
    QPushButton* _retryButton = nullptr;

    QScrollArea* _page = nullptr;
    AccentOutlineButton* _assistantToggle = nullptr;
    QPushButton* _exportCsvButton = nullptr;
    QPushButton* _exportSummaryButton = nullptr;
    GlyphButton* _refreshButton = nullptr;
    WatcherPanel* _watcherPanel = nullptr;
    ProgressBanner* _banner = nullptr;
    StatCardsRow* _statCards = nullptr;
    CategoryBar* _categoryBar = nullptr;
    FilterToolbar* _toolbar = nullptr;
    TokenText* _explorerTitle = nullptr;
    TokenText* _explorerCount = nullptr;
    GlyphButton* _gridButton = nullptr;
    GlyphButton* _listButton = nullptr;
    Breadcrumbs* _breadcrumbs = nullptr;

    QWidget* _browserView = nullptr;
    QWidget* _folderSkeletons = nullptr;
    EmptyState* _folderEmpty = nullptr;
    TokenText* _foldersHeading = nullptr;
    FolderGrid* _folderGrid = nullptr;
    TokenText* _filesHeading = nullptr;
    FileCollectionView* _folderFilesView = nullptr;

    QWidget* _resultsView = nullptr;
    TokenText* _resultsHeader = nullptr;
    EmptyState* _resultsEmpty = nullptr;
    FileCollectionView* _filteredView = nullptr;

    SystemLogsConsole* _logConsole = nullptr;
    QWidget* _assistantColumn = nullptr;
    DashboardAssistantPanel* _assistantPanel = nullptr;
    bool _assistantToggleShown = false;
    bool _assistantAlone = false;

    DocumentActions* _documentActions = nullptr;
    DashboardExports* _exports = nullptr;
};
