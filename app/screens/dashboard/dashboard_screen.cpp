#include "screens/dashboard/dashboard_screen.h"

#include "screens/dashboard/assistant_dock.h"
#include "screens/dashboard/dashboard_assistant_panel.h"
#include "screens/dashboard/dashboard_exports.h"
#include "screens/dashboard/dashboard_paint.h"
#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/document_actions.h"
#include "screens/dashboard/file_collection_view.h"
#include "screens/dashboard/system_logs_console.h"
#include "screens/dashboard/watcher_panel.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/flow_layout.h"
#include "widgets/skeleton_loader.h"
#include "widgets/ui_kit.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;
using namespace DashboardPaint;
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

QWidget* heading(const QString& text, QWidget* parent) {
    auto* t = new TokenText(Ink::Secondary, AppFonts::heading(10.5, QFont::Medium), parent);
    t->setText(text);
    return t;
}

} // namespace

DashboardScreen::DashboardScreen(QWidget* parent, bool loadOnStart) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboard_screen"));
    // A pause in typing, then one text search: a keystroke never waits for the index.
    _textSearchTimer = new QTimer(this);
    _textSearchTimer->setSingleShot(true);
    _textSearchTimer->setInterval(250ms);
    connect(_textSearchTimer, &QTimer::timeout, this, [this] { _fetchTextMatches(); });
    _sseReconnectTimer = new QTimer(this);
    _sseReconnectTimer->setSingleShot(true);
    _sseReconnectTimer->setInterval(5s);
    connect(_sseReconnectTimer, &QTimer::timeout, this, &DashboardScreen::_connectEventsStream);
    _forms = new QStackedLayout(this);
    _loadingView = _buildLoadingView();
    _errorView = _buildErrorView();
    _mainView = _buildMainView();
    _forms->addWidget(_loadingView);
    _forms->addWidget(_errorView);
    _forms->addWidget(_mainView);
    _setIcons();
    _documentActions = new DocumentActions(this, [this] {
        _fetchData();
        _fetchWatcherStatus();
    });
    _exports = new DashboardExports(this, _state, _exportCsvButton);
    connect(_exportCsvButton, &QPushButton::clicked, _exports, [this] { _exports->_exportCsvMetadata(); });
    connect(_exportSummaryButton, &QPushButton::clicked, _exports, &DashboardExports::_exportProgressReport);
    _rebuild();
    if (!loadOnStart) return;
    connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, this, &DashboardScreen::_onBackendReady);
    connect(&AppConstants::isBackendStarting(), &ObservableBase::changed, this,
            &DashboardScreen::_onBackendStateChanged);
    connect(&AppConstants::backendError(), &ObservableBase::changed, this, &DashboardScreen::_onBackendStateChanged);
    _fetchData();
    _fetchWatcherStatus();
    _fetchSystemLogs();
    _connectEventsStream();
}

DashboardScreen::~DashboardScreen() { _closeEventsStream(); }

// ---- loading ----

QCoro::Task<> DashboardScreen::_fetchData() {
    QPointer<DashboardScreen> self(this);
    const int generation = ++_fetchGeneration;
    _state._isFetching = true;
    _state._isLoading = true;
    _state._errorMessage.reset();
    _rebuild();

    const ApiReply metrics = co_await load(QStringLiteral("/api/metrics"));
    if (!self) co_return;
    const ApiReply listing = co_await load(QStringLiteral("/api/organized/browse?recursive=true"));
    if (!self) co_return;

    // A newer load has already shown its answer: this older one changes nothing.
    if (generation < _settledFetchGeneration) {
        _state._isFetching = false;
        co_return;
    }
    _settledFetchGeneration = generation;

    if (metrics.statusCode == 401 || listing.statusCode == 401) {
        _state._errorMessage = AppConstants::backendError().value().value_or(kAuthFailed);
        _state._isLoading = false;
        _state._isFetching = false;
        _rebuild();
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
    _rebuild();
}

bool DashboardScreen::_keepLoadedData(const ApiReply& metrics, const ApiReply& listing) {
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
    _state._totalDocsProcessed = next._totalDocsProcessed;
    _state._totalDiscovered = next._totalDiscovered;
    _state._completionPercentage = next._completionPercentage;
    _state._timeSavedMinutes = next._timeSavedMinutes;
    _state._pendingManualReview = next._pendingManualReview;
    _state._incomingQueueCount = next._incomingQueueCount;
    _state._docTypeCounts = next._docTypeCounts;
    _state._historyFiles = next._historyFiles;
    _state._isLoading = false;
    _rebuild();
    return true;
}

QCoro::Task<> DashboardScreen::_fetchWatcherStatus(bool quiet) {
    QPointer<DashboardScreen> self(this);
    const int generation = ++_watcherGeneration;
    if (!quiet) {
        _state._isWatcherBusy = true;
        _rebuild();
    }
    const ApiReply reply = co_await load(QStringLiteral("/api/watcher/status"));
    if (!self) co_return;
    const std::optional<ordered_json> body = usableBody(reply);
    if (body && generation > _settledWatcherGeneration) {
        try {
            _state.applyWatcherStatus(*body);
            _settledWatcherGeneration = generation;
        } catch (const std::exception& e) {
            qDebug().noquote() << "Command Center: unexpected watcher status:" << e.what();
        }
    }
    _state._isWatcherBusy = false;
    _rebuild();
}

QCoro::Task<> DashboardScreen::_fetchActiveSchema() {
    QPointer<DashboardScreen> self(this);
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
        _rebuild();
    } catch (const std::exception& e) {
        // Silent: the filters keep their fields.
        qDebug().noquote() << "Command Center: schema not read:" << e.what();
    }
}

QCoro::Task<> DashboardScreen::_fetchFolderData() {
    QPointer<DashboardScreen> self(this);
    const int generation = ++_folderGeneration;
    _state._isFolderLoading = true;
    _rebuild();
    const ApiReply reply =
        co_await load(QStringLiteral("/api/organized/browse?path=") + queryComponent(_state._currentPath));
    if (!self) co_return;
    // Only the folder asked for last may fill the browser.
    if (generation != _folderGeneration) co_return;
    if (reply.ok()) {
        try {
            _state.applyFolderListing(reply.body);
        } catch (const std::exception& e) {
            qDebug().noquote() << "Command Center: unexpected folder listing:" << e.what();
        }
    }
    _state._isFolderLoading = false;
    _rebuild();
}

void DashboardScreen::_onBackendReady() {
    // The live stream comes back at once, also while a load runs or data is shown; what it
    // missed meanwhile is read again when it opens.
    if (!_sseSubscription) _connectEventsStream();
    if (!_state._isLoading && !_state._errorMessage) return;
    if (_state._isFetching) return;
    _fetchData();
    _fetchWatcherStatus(true);
    _fetchSystemLogs();
}

void DashboardScreen::_onBackendStateChanged() {
    if (AppConstants::isBackendStarting().value()) return;
    if (const auto& error = AppConstants::backendError().value()) {
        _state._errorMessage = *error;
        _state._isLoading = false;
        _rebuild();
        return;
    }
    if (_state._isLoading && !_state._errorMessage && !_state._isFetching) _fetchData();
}

// ---- actions ----

void DashboardScreen::setSearchText(const QString& text) {
    if (_state._searchText == text) return;
    _state._searchText = text;
    if (text.trimmed() != _state._textMatchQuery) _textSearchTimer->start();
    _rebuild();
}

QCoro::Task<> DashboardScreen::_fetchTextMatches() {
    QPointer<DashboardScreen> self(this);
    const int generation = ++_textSearchGeneration;
    const QString query = _state._searchText.trimmed();
    QHash<QString, int> matches;
    // One letter would match most of the archive; the metadata search covers it.
    if (query.size() >= 2) {
        const ApiReply reply = co_await load(QStringLiteral("/api/documents/search?q=") + queryComponent(query));
        if (!self || generation != _textSearchGeneration) co_return;
        const std::optional<ordered_json> body = usableBody(reply);
        const ordered_json* list = nullptr;
        if (body && body->is_object())
            if (const auto it = body->find("matches"); it != body->end() && it->is_array()) list = &*it;
        if (list)
            for (const ordered_json& m : *list) {
                if (!m.is_object()) continue;
                const auto id = m.find("id");
                const auto page = m.find("page");
                if (id == m.end() || !id->is_string()) continue;
                matches.insert(QString::fromStdString(id->get<std::string>()),
                               page != m.end() && page->is_number_integer() ? page->get<int>() : 1);
            }
    }
    if (query != _state._searchText.trimmed()) co_return; // typed on meanwhile: its own search follows
    _state._textMatchQuery = query;
    _state._textMatches = std::move(matches);
    _rebuild();
}

void DashboardScreen::selectCategory(const QString& category) {
    _state._selectedDocType = _state._selectedDocType == category ? kAll : category;
    _rebuild();
}

void DashboardScreen::resetFilters() {
    _state.resetFilters();
    _rebuild();
}

void DashboardScreen::setViewMode(const QString& mode) {
    if (_state._viewMode == mode) return;
    _state._viewMode = mode;
    _rebuild();
}

void DashboardScreen::openFolder(const QString& path) {
    _state._currentPath = path;
    _fetchFolderData();
}

void DashboardScreen::retryConnection() {
    AppConstants::requestBackendRetry();
    _fetchData();
    _fetchWatcherStatus();
    _connectEventsStream();
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only on the way down: an assistant the user opens again at this width stays open.
    const bool narrow = width() < kDockedAssistantMinWidth;
    const bool wasNarrow = event->oldSize().width() >= 0 && event->oldSize().width() < kDockedAssistantMinWidth;
    if (narrow && !wasNarrow && _state._showAssistant) {
        _state._showAssistant = false;
        _rebuild();
    }
    _fitAssistant();
}

void DashboardScreen::_fitAssistant() {
    if (!_page || !_page->widget()) return;
    const QWidget* content = _page->widget();
    // Its right margin may be given up; nothing else of it may be cut.
    const int pageNeeds = content->minimumSizeHint().width() - content->layout()->contentsMargins().right() +
                          _page->verticalScrollBar()->sizeHint().width();
    const bool alone = _assistantPanel && width() - DashboardAssistantPanel::kWidth < pageNeeds;
    if (_assistantPanel) {
        if (alone) {
            _assistantPanel->setMinimumWidth(0);
            _assistantPanel->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            _assistantPanel->setFixedWidth(DashboardAssistantPanel::kWidth);
        }
    }
    if (alone == _assistantAlone) return;
    _assistantAlone = alone;
    _page->setVisible(!alone);
}

void DashboardScreen::toggleAssistant() {
    _state._showAssistant = !_state._showAssistant;
    _rebuild();
}

void DashboardScreen::_openFromAssistant(const ordered_json& entryMap) {
    _showDetailsDialog(AssistantDock::resolve(entryMap, _entries));
}

void DashboardScreen::_showDetailsDialog(const FileEntry& entry) {
    if (entry.isQueued()) return;
    Q_EMIT detailsRequested(entry);
    _documentActions->_showDetailsDialog(DocumentDetails::fromEntry(entry));
}

// ---- views ----

QWidget* DashboardScreen::_buildLoadingView() {
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(12);
    layout->addWidget(new SkeletonLoader(28, 220, 8), 0, Qt::AlignLeft);
    layout->addWidget(new SkeletonLoader(16, 320, 8), 0, Qt::AlignLeft);
    layout->addSpacing(12);
    layout->addWidget(new SkeletonLoader(132, -1, 12));
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    for (int i = 0; i < 4; ++i) row->addWidget(new SkeletonLoader(104, -1, 12), 1);
    layout->addLayout(row);
    layout->addWidget(new SkeletonCard());
    layout->addWidget(new SkeletonCard());
    layout->addStretch(1);
    area->setWidget(column);
    area->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    return area;
}

QWidget* DashboardScreen::_buildErrorView() {
    auto* view = new QWidget(this);
    auto* outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto* column = new QWidget(view);
    column->setMaximumWidth(560);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    auto* icon = new TokenText(Ink::Error, AppFonts::icons(56), column);
    icon->setText(QString(QChar(Icon::kErrorOutline)));
    icon->setAlignment(Qt::AlignCenter);
    icon->setMinimumHeight(64);
    layout->addWidget(icon);
    auto* title = new TokenText(Ink::Error, AppFonts::heading(18, QFont::Medium), column);
    title->setText(QStringLiteral("Connection Error"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    _errorMessageText = new TokenText(Ink::Secondary, AppFonts::body(10.5), column, true);
    _errorMessageText->setObjectName(QStringLiteral("dashboard_error_message"));
    _errorMessageText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(_errorMessageText);
    layout->addSpacing(8);
    _retryButton = new QPushButton(QStringLiteral("Retry Connection"), column);
    _retryButton->setObjectName(QStringLiteral("retry_connection_button"));
    AppTheme::setButtonKind(_retryButton, ButtonKind::Filled);
    connect(_retryButton, &QPushButton::clicked, this, &DashboardScreen::retryConnection);
    layout->addWidget(_retryButton, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return view;
}

QWidget* DashboardScreen::_buildHeader() {
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("dashboard_header"));
    auto* titleBox = new QWidget(header);
    auto* titles = new QVBoxLayout(titleBox);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    auto* title = new TokenText(Ink::Primary, AppFonts::heading(22, QFont::Medium), titleBox);
    title->setObjectName(QStringLiteral("dashboard_title"));
    title->setText(QStringLiteral("Command Center"));
    auto* subtitle = new TokenText(Ink::Secondary, AppFonts::body(10.5), titleBox, true);
    subtitle->setObjectName(QStringLiteral("dashboard_subtitle"));
    subtitle->setText(QStringLiteral("Directory watcher, extracted metadata, and archive explorer"));
    // The title stays whole; the subtitle wraps only where even the whole width is too narrow.
    title->setMinimumWidth(title->sizeHint().width());
    titles->addWidget(title);
    titles->addWidget(subtitle);

    auto* buttons = new QWidget(header);
    buttons->setObjectName(QStringLiteral("dashboard_header_buttons"));
    auto* flow = new FlowLayout(buttons, 8, 8);
    flow->setRightAligned(true);
    _assistantToggle = new AccentOutlineButton(buttons);
    _assistantToggle->setObjectName(QStringLiteral("assistant_toggle_button"));
    connect(_assistantToggle, &QPushButton::clicked, this, &DashboardScreen::toggleAssistant);
    _exportCsvButton = new QPushButton(QStringLiteral("Export CSV"), buttons);
    _exportCsvButton->setObjectName(QStringLiteral("export_csv_button"));
    _exportSummaryButton = new QPushButton(QStringLiteral("Export Summary"), buttons);
    _exportSummaryButton->setObjectName(QStringLiteral("export_summary_button"));
    _refreshButton = new GlyphButton(Icon::kRefresh, 20, buttons);
    _refreshButton->setObjectName(QStringLiteral("refresh_dashboard_button"));
    _refreshButton->setToolTip(QStringLiteral("Refresh Dashboard (F5)"));
    auto refresh = [this] {
        _fetchData();
        _fetchWatcherStatus();
    };
    connect(_refreshButton, &GlyphButton::clicked, this, refresh);
    // The desktop's refresh keys. Window-wide, so they work wherever focus is; a shortcut
    // of a hidden workspace does not fire, so they act only while this screen is shown.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, refresh);
    }
    for (QWidget* w : {static_cast<QWidget*>(_assistantToggle), static_cast<QWidget*>(_exportCsvButton),
                       static_cast<QWidget*>(_exportSummaryButton), static_cast<QWidget*>(_refreshButton)})
        flow->addWidget(w);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    buttons->setSizePolicy(policy);
    // Beside the titles while both fit whole, else in one line under them (wrapping only
    // where even that line is too narrow).
    auto* row = new SideOrBelowLayout(header, titleBox, buttons, 16, 12);
    row->setOnStacked([flow](bool stacked) {
        flow->setRightAligned(!stacked);
        flow->invalidate();
    });
    return header;
}

QWidget* DashboardScreen::_buildExplorerHeader() {
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    _explorerTitle = new TokenText(Ink::Primary, AppFonts::heading(14, QFont::Medium), header);
    _explorerTitle->setObjectName(QStringLiteral("explorer_title"));
    _explorerCount = new TokenText(Ink::Muted, monoFigures(9), header);
    _explorerCount->setObjectName(QStringLiteral("explorer_count"));
    row->addWidget(_explorerTitle);
    row->addWidget(_explorerCount, 1);
    auto* pair = new Panel(header, &DesignTokens::surface, 8);
    auto* pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(2, 2, 2, 2);
    pairRow->setSpacing(0);
    _gridButton = new GlyphButton(Icon::kGridView, 18, pair);
    _gridButton->setObjectName(QStringLiteral("grid_view_button"));
    _gridButton->setToolTip(QStringLiteral("Grid View"));
    _listButton = new GlyphButton(Icon::kListView, 18, pair);
    _listButton->setObjectName(QStringLiteral("list_view_button"));
    _listButton->setToolTip(QStringLiteral("List View"));
    connect(_gridButton, &GlyphButton::clicked, this, [this] { setViewMode(QStringLiteral("grid")); });
    connect(_listButton, &GlyphButton::clicked, this, [this] { setViewMode(QStringLiteral("list")); });
    pairRow->addWidget(_gridButton);
    pairRow->addWidget(_listButton);
    row->addWidget(pair);
    return header;
}

QWidget* DashboardScreen::_buildDirectoryBrowserView() {
    auto* view = new QWidget();
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _folderSkeletons = new QWidget(view);
    auto* sk = new QVBoxLayout(_folderSkeletons);
    sk->setContentsMargins(0, 0, 0, 0);
    sk->setSpacing(12);
    sk->addWidget(new SkeletonLoader(80, -1, 12));
    sk->addWidget(new SkeletonLoader(80, -1, 12));
    layout->addWidget(_folderSkeletons);
    _folderEmpty = new EmptyState(Icon::kFolder, QStringLiteral("This folder is empty"), QString(), false, view);
    layout->addWidget(_folderEmpty);
    _foldersHeading = static_cast<TokenText*>(heading(QStringLiteral("Folders"), view));
    layout->addWidget(_foldersHeading);
    _folderGrid = new FolderGrid(view);
    _folderGrid->setObjectName(QStringLiteral("folder_grid"));
    connect(_folderGrid, &FolderGrid::folderTapped, this, [this](const FolderRecord& f) { openFolder(f.path); });
    layout->addWidget(_folderGrid);
    _filesHeading = static_cast<TokenText*>(heading(QStringLiteral("Files"), view));
    layout->addWidget(_filesHeading);
    _folderFilesView = new FileCollectionView(view);
    _folderFilesView->setObjectName(QStringLiteral("folder_files_view"));
    connect(_folderFilesView, &FileCollectionView::entryActivated, this, &DashboardScreen::_showDetailsDialog);
    layout->addWidget(_folderFilesView);
    return view;
}

QWidget* DashboardScreen::_buildFilteredResultsView() {
    auto* view = new QWidget();
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new Panel(view);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 6, 8, 6);
    auto* icon = new TokenText(Ink::Muted, AppFonts::icons(18), header);
    icon->setText(QString(QChar(Icon::kSearch)));
    icon->setFixedWidth(22);
    _resultsHeader = new TokenText(Ink::Primary, AppFonts::body(10.5, QFont::Medium), header);
    _resultsHeader->setObjectName(QStringLiteral("filtered_results_header"));
    auto* clear = new QPushButton(QStringLiteral("Clear filters"), header);
    clear->setObjectName(QStringLiteral("clear_filters_button"));
    AppTheme::setButtonKind(clear, ButtonKind::Text);
    clear->setIcon(KitIcons::icon(Icon::kClose, Ink::Accent, 16));
    connect(clear, &QPushButton::clicked, this, &DashboardScreen::resetFilters);
    row->addWidget(icon);
    row->addWidget(_resultsHeader, 1);
    row->addWidget(clear);
    layout->addWidget(header);
    _resultsEmpty = new EmptyState(Icon::kFilterOff, QStringLiteral("No matching files found"),
                                   QStringLiteral("Adjust your search keywords or metadata filters above."), true, view);
    layout->addWidget(_resultsEmpty);
    _filteredView = new FileCollectionView(view);
    _filteredView->setObjectName(QStringLiteral("filtered_files_view"));
    connect(_filteredView, &FileCollectionView::entryActivated, this, &DashboardScreen::_showDetailsDialog);
    layout->addWidget(_filteredView);
    return view;
}

QWidget* DashboardScreen::_buildAssistantColumn() {
    // Holds the docked assistant panel while it is open (see _applyAssistantToggle).
    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("assistant_column"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    return column;
}

QWidget* DashboardScreen::_buildMainView() {
    auto* view = new QWidget(this);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _page = new QScrollArea(view);
    _page->setObjectName(QStringLiteral("dashboard_page"));
    _page->setFrameShape(QFrame::NoFrame);
    _page->setWidgetResizable(true);
    _page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(16);

    column->addWidget(_buildHeader());
    _watcherPanel = new WatcherPanel(content);
    connect(_watcherPanel, &WatcherPanel::dryRunRequested, this, &DashboardScreen::_showDryRunDialog);
    connect(_watcherPanel, &WatcherPanel::undoRequested, this, [this] { _undoLastRoute(); });
    connect(_watcherPanel, &WatcherPanel::scanRequested, this, [this] { _triggerManualScan(); });
    connect(_watcherPanel, &WatcherPanel::directoryRequested, this, [this] { _showDirectoryDialog(); });
    connect(_watcherPanel, &WatcherPanel::toggleRequested, this, [this] { _toggleWatcher(); });
    column->addWidget(_watcherPanel);
    _banner = new ProgressBanner(content);
    column->addWidget(_banner);
    _statCards = new StatCardsRow(content);
    column->addWidget(_statCards);
    _categoryBar = new CategoryBar(content);
    connect(_categoryBar, &CategoryBar::chipTapped, this, &DashboardScreen::selectCategory);
    column->addWidget(_categoryBar);
    _toolbar = new FilterToolbar(content);
    connect(_toolbar, &FilterToolbar::searchEdited, this, &DashboardScreen::setSearchText);
    connect(_toolbar, &FilterToolbar::propertyChosen, this, [this](const QString& v) {
        _state._selectedProperty = v;
        _rebuild();
    });
    connect(_toolbar, &FilterToolbar::clientChosen, this, [this](const QString& v) {
        _state._selectedClient = v;
        _rebuild();
    });
    connect(_toolbar, &FilterToolbar::statusChosen, this, [this](const QString& v) {
        _state._selectedStatus = v;
        _rebuild();
    });
    connect(_toolbar, &FilterToolbar::confidenceChosen, this, [this](const QString& v) {
        _state._selectedConfidence = v;
        _rebuild();
    });
    connect(_toolbar, &FilterToolbar::resetRequested, this, &DashboardScreen::resetFilters);
    column->addWidget(_toolbar);
    column->addWidget(_buildExplorerHeader());
    _breadcrumbs = new Breadcrumbs(content);
    connect(_breadcrumbs, &Breadcrumbs::crumbTapped, this, &DashboardScreen::openFolder);
    column->addWidget(_breadcrumbs);
    _browserView = _buildDirectoryBrowserView();
    column->addWidget(_browserView);
    _resultsView = _buildFilteredResultsView();
    column->addWidget(_resultsView);
    _logConsole = new SystemLogsConsole(content);
    _logConsole->setOnToggle([this] {
        _state._logsExpanded = !_state._logsExpanded;
        _rebuildLive();
    });
    column->addWidget(_logConsole);
    column->addStretch(1);

    _page->setWidget(content);
    _page->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The page and the views around the file list paint nothing themselves and keep
    // their parts top-aligned: when a search changes the list's height, only what moved
    // or came into view is painted again, not the whole window.
    for (QWidget* w : {content, _browserView, _resultsView}) w->setAttribute(Qt::WA_StaticContents);
    row->addWidget(_page, 1);
    _assistantColumn = _buildAssistantColumn();
    row->addWidget(_assistantColumn);
    return view;
}

void DashboardScreen::_setIcons() {
    // Kit icons follow the theme on their own: set once.
    _retryButton->setIcon(KitIcons::icon(Icon::kRefresh, Ink::OnPrimary, 18));
    _exportCsvButton->setIcon(KitIcons::icon(Icon::kTable, Ink::Secondary, 18));
    _exportSummaryButton->setIcon(KitIcons::icon(Icon::kShare, Ink::Secondary, 18));
}

void DashboardScreen::_applyAssistantToggle() {
    if (_assistantToggleShown == _state._showAssistant) return;
    _assistantToggleShown = _state._showAssistant;
    if (_state._showAssistant) {
        _assistantToggle->setText(QStringLiteral("Close Assistant"));
        _assistantToggle->setIcon(KitIcons::icon(Icon::kClose, Ink::Accent, 18));
    } else {
        _assistantToggle->setText(QStringLiteral("AI Assistant"));
        _assistantToggle->setIcon(KitIcons::icon(Icon::kChat, Ink::Secondary, 18));
    }
    _assistantToggle->setAccent(_state._showAssistant);
    _assistantColumn->setVisible(_state._showAssistant);
    // Made when it opens and gone when it closes: its conversation goes with it. Closed
    // from its own button, so it is deleted once that click is over.
    if (_assistantPanel) {
        _assistantPanel->hide();
        _assistantPanel->deleteLater();
        _assistantPanel = nullptr;
    }
    if (!_state._showAssistant) {
        _fitAssistant();
        return;
    }
    _assistantPanel = new DashboardAssistantPanel(_assistantColumn);
    _assistantPanel->setOnClose([this] {
        _state._showAssistant = false;
        _rebuild();
    });
    _assistantPanel->setOnOpenFile([this](const ordered_json& entry) { _openFromAssistant(entry); });
    _assistantColumn->layout()->addWidget(_assistantPanel);
    _fitAssistant();
}

// ---- rebuild ----

void DashboardScreen::_rebuild() {
    const DashboardState& s = _state;
    QWidget* form = s._isLoading ? _loadingView : s._errorMessage ? _errorView : _mainView;
    if (_forms->currentWidget() != form) _forms->setCurrentWidget(form);
    _errorMessageText->setText(s._errorMessage.value_or(QString()));
    _applyAssistantToggle();
    // The placeholders and the error view show none of the derived parts; they are
    // derived again by the rebuild that shows the main view.
    if (form == _mainView) _rebuildMain();
    _rebuildLive();
}

void DashboardScreen::_rebuildMain() {
    const DashboardState& s = _state;

    // The merge and the choices only when the records changed; the filter on every
    // rebuild, in one pass over the rows a query typed before kept.
    _merged.refresh(s);
    _entries = _merged.entries();
    const bool filterActive = s.isFilterActive();
    _filteredRows = filterActive ? _filterMemo.rows(s, _entries) : QList<int>();
    const QStringList& properties = _merged.properties();
    const QStringList& clients = _merged.clients();

    _statCards->setMetrics(s._totalDiscovered, s._totalDocsProcessed, s._timeSavedMinutes, s._pendingManualReview);
    _categoryBar->setVisible(!s._docTypeCounts.isEmpty());
    _categoryBar->setCounts(s._docTypeCounts, s._selectedDocType);
    _toolbar->setState(s, properties, clients);

    _explorerTitle->setText(filterActive ? QStringLiteral("Filtered Search Results")
                                         : QStringLiteral("Organized Folder Explorer"));
    _explorerCount->setText(filterActive ? QString::number(_filteredRows.size()) + QStringLiteral(" file(s)")
                                         : QStringLiteral("%1 folder(s), %2 file(s)")
                                               .arg(s._folders.size())
                                               .arg(s._folderFiles.size()));
    const bool grid = s._viewMode != QLatin1String("list");
    _gridButton->setToken(grid ? &DesignTokens::primaryInk : &DesignTokens::textMuted);
    _listButton->setToken(grid ? &DesignTokens::textMuted : &DesignTokens::primaryInk);
    const auto mode = grid ? FileCollectionView::Mode::Grid : FileCollectionView::Mode::List;

    _breadcrumbs->setVisible(!filterActive);
    _breadcrumbs->setPath(s._currentPath);
    _browserView->setVisible(!filterActive);
    _resultsView->setVisible(filterActive);
    if (filterActive) {
        _resultsHeader->setText(QStringLiteral("Search & filter results (") + QString::number(_filteredRows.size()) +
                                QStringLiteral(" file(s))"));
        _resultsEmpty->setVisible(_filteredRows.isEmpty());
        _filteredView->setVisible(!_filteredRows.isEmpty());
        _filteredView->setMode(mode);
        _filteredView->setEntries(_entries, _filteredRows);
        _filteredView->setTextMatches(s.textOnlyMatches(_entries, _filteredRows));
    } else {
        _filteredView->setEntries({});
        _filteredView->setTextMatches({});
        const bool loading = s._isFolderLoading;
        const bool empty = s._folders.isEmpty() && s._folderFiles.isEmpty();
        _folderSkeletons->setVisible(loading);
        _folderEmpty->setVisible(!loading && empty);
        _foldersHeading->setVisible(!loading && !s._folders.isEmpty());
        _folderGrid->setVisible(!loading && !s._folders.isEmpty());
        _filesHeading->setVisible(!loading && !s._folderFiles.isEmpty());
        _folderFilesView->setVisible(!loading && !s._folderFiles.isEmpty());
        if (_folderGrid->folders() != s._folders) _folderGrid->setFolders(s._folders);
        QList<FileEntry> folderEntries;
        folderEntries.reserve(s._folderFiles.size());
        for (const DocumentRecord& r : s._folderFiles) folderEntries.append(FileEntry::fromRecordAsSent(r));
        _folderFilesView->setMode(mode);
        _folderFilesView->setEntries(std::move(folderEntries));
    }
}

void DashboardScreen::_rebuildLive() {
    const DashboardState& s = _state;
    _watcherPanel->setState(s);
    _banner->setValues(s._totalDocsProcessed, s._totalDiscovered, s._completionPercentage, s._incomingDir,
                       s._subfoldersWatched);
    if (_assistantPanel) {
        std::optional<LogEntry> latest;
        if (!s._systemLogs.isEmpty()) latest = s._systemLogs.last();
        _assistantPanel->setInputs({s._watcherStatus, s._watcherCurrentFile, latest, s._industry}, _entries,
                                   [](const FileEntry& e) { return e.subfolder; }, &AssistantDock::entryMap);
    }
    _logConsole->setActive(s._watcherActive);
    _logConsole->setExpanded(s._logsExpanded);
    _logConsole->setLogs(s._systemLogs);
}

// ---- read-outs ----

QString DashboardScreen::currentForm() const {
    if (_forms->currentWidget() == _loadingView) return QStringLiteral("loading");
    if (_forms->currentWidget() == _errorView) return QStringLiteral("error");
    return QStringLiteral("main");
}

QString DashboardScreen::explorerTitle() const { return _explorerTitle->text(); }
QString DashboardScreen::explorerCount() const { return _explorerCount->text(); }
QString DashboardScreen::filteredHeaderText() const { return _resultsHeader->text(); }
QString DashboardScreen::errorText() const { return _errorMessageText->text(); }
