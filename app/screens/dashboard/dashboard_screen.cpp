/*
 * Shows the Command Center as one of three forms in a stacked layout: loading placeholders, a
 * connection error with a retry button, or the main page. The controller owns the state. Its
 * changed signal rebuilds everything, while liveChanged refreshes only the watcher, banner, log
 * console and assistant. The main page sends user actions to the controller, which changes the
 * state and signals back. The merged entries and filtered rows are kept by MergedFiles and
 * FilterMemo, so they are derived again only when their inputs change. The assistant panel beside
 * the page is created each time it opens and deleted when it closes.
 */
#include "screens/dashboard/dashboard_screen.h"

#include "screens/dashboard/archive_metrics.h"
#include "screens/dashboard/assistant_dock.h"
#include "screens/dashboard/dashboard_assistant_panel.h"
#include "screens/dashboard/dashboard_exports.h"
#include "screens/dashboard/dashboard_header.h"
#include "screens/dashboard/directory_dialog.h"
#include "screens/dashboard/document_actions.h"
#include "screens/dashboard/dry_run_dialog.h"
#include "screens/dashboard/file_explorer.h"
#include "screens/dashboard/filter_toolbar.h"
#include "screens/dashboard/system_logs_console.h"
#include "screens/dashboard/watcher_panel.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/chat_views.h"
#include "widgets/dialog_seam.h"
#include "widgets/kit_builders.h"
#include "widgets/notices.h"
#include "widgets/skeleton_loader.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

// The views must be built before the document actions and exports, because those read _header. The
// first rebuild chooses a form before start() begins loading.
DashboardScreen::DashboardScreen(QWidget* parent, bool loadOnStart)
    : QWidget(parent), _controller(new DashboardController(this)) {
    setObjectName(QStringLiteral("dashboard_screen"));
    connect(_controller, &DashboardController::changed, this, &DashboardScreen::_rebuild);
    connect(_controller, &DashboardController::liveChanged, this, &DashboardScreen::_rebuildLive);
    connect(_controller, &DashboardController::notice, this, [this](const QString& text, bool failure) {
        showNotice(this, text, failure ? DesignTokens::error : DesignTokens::success);
    });
    _forms = new QStackedLayout(this);
    _forms->addWidget(_buildLoadingView());
    _forms->addWidget(_buildErrorView());
    _forms->addWidget(_buildMainView());
    // Each finished document action asks the controller for a fresh load.
    _documentActions = new DocumentActions(this, [this] { _controller->refresh(); });
    _exports = new DashboardExports(this, state(), _header->exportCsvButton());
    connect(_header->exportCsvButton(), &QPushButton::clicked, _exports, [this] { _exports->_exportCsvMetadata(); });
    connect(_header->exportSummaryButton(), &QPushButton::clicked, _exports, &DashboardExports::_exportProgressReport);
    // The desktop's refresh keys. Window-wide, so they work wherever focus is; a shortcut
    // of a hidden workspace does not fire, so they act only while this screen is shown.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, _controller, &DashboardController::refresh);
    }
    _rebuild();
    if (loadOnStart) _controller->start();
}

DashboardScreen::~DashboardScreen() = default;

// ---- actions of the view ----

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only on the way down: an assistant the user opens again at this width stays open.
    const bool narrow = width() < kDockedAssistantMinWidth;
    // The first resize reports an old width of -1, which counts as wide. A screen that starts
    // narrow with the assistant open therefore closes it.
    const bool wasNarrow = event->oldSize().width() >= 0 && event->oldSize().width() < kDockedAssistantMinWidth;
    if (narrow && !wasNarrow && state()._showAssistant) {
        state()._showAssistant = false;
        _rebuild();
    }
    // Runs on every resize, because whether the page still fits beside the panel depends on the
    // current width.
    _fitAssistant();
}

void DashboardScreen::_fitAssistant() {
    if (!_page || !_page->widget()) return;
    const QWidget* content = _page->widget();
    // Its right margin may be given up; nothing else of it may be cut.
    const int pageNeeds = content->minimumSizeHint().width() - content->layout()->contentsMargins().right() +
                          _page->verticalScrollBar()->sizeHint().width();
    const bool alone = _assistant.panel && width() - DashboardAssistantPanel::kWidth < pageNeeds;
    if (_assistant.panel) {
        if (alone) {
            _assistant.panel->setMinimumWidth(0);
            _assistant.panel->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            _assistant.panel->setFixedWidth(DashboardAssistantPanel::kWidth);
        }
    }
    // The page's visibility changes only when the alone state flips.
    if (alone == _assistant.alone) return;
    _assistant.alone = alone;
    _page->setVisible(!alone);
}

void DashboardScreen::toggleAssistant() {
    state()._showAssistant = !state()._showAssistant;
    _rebuild();
}

void DashboardScreen::_showDetailsDialog(const FileEntry& entry) {
    // Queued entries have no details, so activating one does nothing, not even the signal.
    if (entry.isQueued()) return;
    Q_EMIT detailsRequested(entry);
    _documentActions->_showDetailsDialog(DocumentDetails::fromEntry(entry));
}

void DashboardScreen::_showDryRunDialog() {
    // The callback may run after the screen is gone; the guard skips the scan then.
    QPointer<DashboardScreen> self(this);
    auto* dialog = new DryRunDialog(
        [self] {
            if (self) self->_controller->_triggerManualScan();
        },
        this);
    DialogSeam::execDialog(dialog);
    dialog->deleteLater();
}

QCoro::Task<> DashboardScreen::_showDirectoryDialog() {
    QPointer<DashboardScreen> self(this);
    auto* dialog = new DirectoryDialog(state()._incomingDir, this);
    const int result = DialogSeam::execDialog(dialog);
    // The path is read before the dialog is scheduled for deletion. The screen is checked before
    // its state is touched, since it may have been destroyed while the dialog ran.
    const QString path = dialog->path();
    dialog->deleteLater();
    if (!self || result != QDialog::Accepted) co_return;
    // An empty path or the directory already watched changes nothing.
    if (path.isEmpty() || path == state()._incomingDir) co_return;
    co_await _controller->_updateMonitoredDirectory(path);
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
    // Both backgrounds are left unfilled so that the page's own background shows behind the
    // placeholders.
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
    // As wide as the column, the glyph in its middle.
    auto* icon = new GlyphLabel(KitIcons::kErrorOutline, 56, Ink::Error, column);
    // The height is fixed at 64 while the width is free, so the label spans the column and the
    // glyph sits in its middle.
    icon->setMinimumSize(0, 64);
    icon->setMaximumSize(QWIDGETSIZE_MAX, 64);
    layout->addWidget(icon);
    auto* title = new ThemedText(QStringLiteral("Connection Error"), AppFonts::heading(18, QFont::Medium), Ink::Error,
                                 ThemedText::Mode::Elide, column);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    _errorMessageText = new ThemedText({}, AppFonts::body(10.5), Ink::Secondary, ThemedText::Mode::Wrap, column);
    _errorMessageText->setObjectName(QStringLiteral("dashboard_error_message"));
    _errorMessageText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _errorMessageText->setWrapWidth(560); // as wide as the column
    layout->addWidget(_errorMessageText);
    layout->addSpacing(8);
    auto* retry = kitButton(QStringLiteral("Retry Connection"), QStringLiteral("retry_connection_button"),
                            ButtonKind::Filled, column);
    retry->setIcon(KitIcons::icon(KitIcons::kRefresh, Ink::OnPrimary, 18));
    connect(retry, &QPushButton::clicked, _controller, &DashboardController::retryConnection);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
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
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(16);

    _header = new DashboardHeader(content);
    connect(_header, &DashboardHeader::assistantToggled, this, &DashboardScreen::toggleAssistant);
    connect(_header, &DashboardHeader::refreshRequested, _controller, &DashboardController::refresh);
    column->addWidget(_header);
    _watcherPanel = new WatcherPanel(content);
    connect(_watcherPanel, &WatcherPanel::dryRunRequested, this, &DashboardScreen::_showDryRunDialog);
    connect(_watcherPanel, &WatcherPanel::undoRequested, _controller, [this] { _controller->_undoLastRoute(); });
    connect(_watcherPanel, &WatcherPanel::scanRequested, _controller, [this] { _controller->_triggerManualScan(); });
    connect(_watcherPanel, &WatcherPanel::directoryRequested, this, [this] { _showDirectoryDialog(); });
    connect(_watcherPanel, &WatcherPanel::toggleRequested, _controller, [this] { _controller->_toggleWatcher(); });
    column->addWidget(_watcherPanel);
    _banner = new ProgressBanner(content);
    column->addWidget(_banner);
    _statCards = new StatCardsRow(content);
    column->addWidget(_statCards);
    _categoryBar = new CategoryBar(content);
    connect(_categoryBar, &CategoryBar::chipTapped, _controller, &DashboardController::selectCategory);
    column->addWidget(_categoryBar);
    _toolbar = new FilterToolbar(content);
    connect(_toolbar, &FilterToolbar::searchEdited, _controller, &DashboardController::setSearchText);
    connect(_toolbar, &FilterToolbar::propertyChosen, _controller,
            [this](const QString& v) { _controller->setFilter(&DashboardState::_selectedProperty, v); });
    connect(_toolbar, &FilterToolbar::clientChosen, _controller,
            [this](const QString& v) { _controller->setFilter(&DashboardState::_selectedClient, v); });
    connect(_toolbar, &FilterToolbar::statusChosen, _controller,
            [this](const QString& v) { _controller->setFilter(&DashboardState::_selectedStatus, v); });
    connect(_toolbar, &FilterToolbar::confidenceChosen, _controller,
            [this](const QString& v) { _controller->setFilter(&DashboardState::_selectedConfidence, v); });
    connect(_toolbar, &FilterToolbar::resetRequested, _controller, &DashboardController::resetFilters);
    column->addWidget(_toolbar);
    _explorer = new FileExplorer(content);
    connect(_explorer, &FileExplorer::viewModeChosen, _controller, &DashboardController::setViewMode);
    connect(_explorer, &FileExplorer::folderOpened, _controller, &DashboardController::openFolder);
    connect(_explorer, &FileExplorer::entryActivated, this, &DashboardScreen::_showDetailsDialog);
    connect(_explorer, &FileExplorer::resetRequested, _controller, &DashboardController::resetFilters);
    column->addWidget(_explorer);
    _logConsole = new SystemLogsConsole(content);
    // Opening or closing the logs changes only local state, so only the live parts are rebuilt.
    _logConsole->setOnToggle([this] {
        state()._logsExpanded = !state()._logsExpanded;
        _rebuildLive();
    });
    column->addWidget(_logConsole);
    column->addStretch(1);

    makeTransparentScrollArea(_page, content);
    // The page paints nothing itself and keeps its parts top-aligned: when a search changes
    // the list's height, only what moved or came into view is painted again, not the whole
    // window.
    content->setAttribute(Qt::WA_StaticContents);
    // Only the page stretches; the assistant column keeps the width of what it holds.
    row->addWidget(_page, 1);
    _assistant.column = _buildAssistantColumn();
    row->addWidget(_assistant.column);
    return view;
}

void DashboardScreen::_applyAssistantToggle() {
    // Rebuilds that do not flip the toggle return here, so an open panel and its conversation
    // survive them.
    if (_assistant.shown == state()._showAssistant) return;
    _assistant.shown = state()._showAssistant;
    _header->setShowsAssistant(state()._showAssistant);
    _assistant.column->setVisible(state()._showAssistant);
    // Made when it opens and gone when it closes: its conversation goes with it. Closed
    // from its own button, so it is deleted once that click is over.
    if (_assistant.panel) {
        _assistant.panel->hide();
        _assistant.panel->deleteLater();
        _assistant.panel = nullptr;
    }
    if (!state()._showAssistant) {
        _fitAssistant();
        return;
    }
    _assistant.panel = new DashboardAssistantPanel(_assistant.column);
    _assistant.panel->setOnClose([this] {
        state()._showAssistant = false;
        _rebuild();
    });
    _assistant.panel->setOnOpenFile(
        [this](const FileEntry& entry) { _showDetailsDialog(AssistantDock::resolve(entry, _entries)); });
    _assistant.column->layout()->addWidget(_assistant.panel);
    _fitAssistant();
}

// ---- rebuild ----

void DashboardScreen::_rebuild() {
    const DashboardState& s = state();
    // Loading takes precedence over an error, and an error over the main view.
    const Form form = s._isLoading ? Loading : s._errorMessage ? Error : Main;
    if (_forms->currentIndex() != form) _forms->setCurrentIndex(form);
    // The message is set even while the error view is hidden, so it is current whenever that view
    // shows.
    _errorMessageText->setText(s._errorMessage.value_or(QString()));
    _applyAssistantToggle();
    // The placeholders and the error view show none of the derived parts; they are
    // derived again by the rebuild that shows the main view.
    if (form == Main) _rebuildMain();
    // The live parts are refreshed on every rebuild, whichever form is shown.
    _rebuildLive();
}

void DashboardScreen::_rebuildMain() {
    const DashboardState& s = state();

    // The merge and the choices only when the records changed; the filter on every
    // rebuild, in one pass over the rows a query typed before kept.
    _merged.refresh(s);
    _entries = _merged.entries();
    // The list is empty whenever no filter is active, and the filter does not run then.
    _filteredRows = s.isFilterActive() ? _filterMemo.rows(s, _entries) : QList<int>();
    const QStringList& properties = _merged.properties();
    const QStringList& clients = _merged.clients();

    _statCards->setMetrics(s._totalDiscovered, s._totalDocsProcessed, s._timeSavedMinutes, s._pendingManualReview);
    _categoryBar->setVisible(!s._docTypeCounts.isEmpty());
    _categoryBar->setCounts(s._docTypeCounts, s._selectedDocType);
    _toolbar->setState(s, properties, clients);

    _explorer->setState(s, _entries, _filteredRows);
}

void DashboardScreen::_rebuildLive() {
    const DashboardState& s = state();
    _watcherPanel->setState(s);
    _banner->setValues(s._totalDocsProcessed, s._totalDiscovered, s._completionPercentage, s._incomingDir,
                       s._subfoldersWatched);
    if (_assistant.panel) {
        std::optional<LogEntry> latest;
        // The assistant receives only the latest log entry, or none when there are no logs.
        if (!s._systemLogs.isEmpty()) latest = s._systemLogs.last();
        _assistant.panel->setInputs({s._watcherStatus, s._watcherCurrentFile, latest, s._industry}, _entries);
    }
    _logConsole->setActive(s._watcherActive);
    _logConsole->setExpanded(s._logsExpanded);
    _logConsole->setLogs(s._systemLogs);
}

// ---- read-outs ----

QString DashboardScreen::currentForm() const {
    // Any index other than the loading and error forms reads as "main".
    switch (_forms->currentIndex()) {
    case Loading: return QStringLiteral("loading");
    case Error: return QStringLiteral("error");
    default: return QStringLiteral("main");
    }
}

QString DashboardScreen::explorerTitle() const { return _explorer->title(); }
QString DashboardScreen::explorerCount() const { return _explorer->count(); }
QString DashboardScreen::filteredHeaderText() const { return _explorer->resultsHeaderText(); }
Breadcrumbs* DashboardScreen::breadcrumbs() const { return _explorer->breadcrumbs(); }
FolderGrid* DashboardScreen::folderGrid() const { return _explorer->folderGrid(); }
FileCollectionView* DashboardScreen::folderFilesView() const { return _explorer->folderFilesView(); }
FileCollectionView* DashboardScreen::filteredView() const { return _explorer->filteredView(); }
QString DashboardScreen::errorText() const { return _errorMessageText->text(); }
