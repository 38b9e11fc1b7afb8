/*
 * Builds the application shell: a sidebar with a status chip, five workspace entries and footer
 * tools, beside a stacked area holding every workspace and a floating feedback button. Backend
 * control goes through a BackendSupervisor of callbacks, so the shell starts, probes and stops the
 * server without touching the service directly. The state lives in _isBackendOnline,
 * _isCheckingBackend, _authFailed and _selectedIndex. Probes, lifecycle observables, retries and
 * clicks update those flags and then call _redraw, which applies them to the stack, the sidebar
 * items and the chip. The constructor builds the widgets before _setUp, because setup redraws
 * them.
 */
#include "shell/main_shell.h"

#include "screens/assistant/assistant_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dropzone/dropzone_screen.h"
#include "screens/schema_builder/schema_builder_screen.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "services/api_client.h"
#include "services/backend_service.h"
#include "shell/feedback_dialog.h"
#include "shell/shell_parts.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"
#include "widgets/setup_wizard_dialog.h"
#include "widgets/ui_kit.h"
#include "widgets/vellumar_mark.h"

#include <QAbstractButton>
#include <QDialog>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace {
// Time limit for each /api/schema probe in _checkBackendStatus.
constexpr std::chrono::milliseconds kCheckTimeout{3000};
} // namespace

// ---------------------------------------------------------------------------------------------

BackendSupervisor BackendSupervisor::shared() {
    // Each callback looks up BackendService's single instance at call time.
    BackendSupervisor s;
    s.isRunning = [] { return BackendService::instance().isRunning(); };
    s.startServer = [](LogCallback onLog, ReadyCallback onReady) {
        // Not awaited: the run reports through its callbacks and the shared observables.
        BackendService::instance().startServer(std::move(onLog), std::move(onReady));
    };
    s.stopServer = [] { BackendService::instance().stopServer(); };
    return s;
}

namespace {
// A function-local static shared by every shell. While it holds no target, _buildUi creates the
// real screens.
MainShell::WorkspaceFactory& workspaceFactory() {
    static MainShell::WorkspaceFactory factory;
    return factory;
}
} // namespace

void MainShell::setWorkspaceFactoryForTesting(WorkspaceFactory factory) { workspaceFactory() = std::move(factory); }

// The order matches the stack and the sidebar: label i names workspace i, and the feedback dialog
// sends the selected label as its route.
const QStringList& MainShell::workspaceLabels() {
    static const QStringList labels{QStringLiteral("Command Center"), QStringLiteral("The Dropzone"),
                                    QStringLiteral("Triage Queue"), QStringLiteral("AI Assistant"),
                                    QStringLiteral("Schema Settings")};
    return labels;
}

MainShell::MainShell(QWidget* parent) : MainShell(BackendSupervisor::shared(), parent) {}

MainShell::MainShell(BackendSupervisor supervisor, QWidget* parent)
    : QWidget(parent), _backendService(std::move(supervisor)) {
    setObjectName(QStringLiteral("main_shell"));
    _buildUi();
    _setUp();
}

MainShell::~MainShell() { dispose(); }

void MainShell::_setUp() {
    // The chip reads "Starting engine" until the first probe or start settles.
    _isCheckingBackend = true;
    connect(&AppConstants::isBackendStarting(), &ObservableBase::changed, this, &MainShell::_onBackendLifecycleChanged);
    connect(&AppConstants::backendError(), &ObservableBase::changed, this, &MainShell::_onBackendLifecycleChanged);
    connect(&AppConstants::backendRetryRequest(), &ObservableBase::changed, this, &MainShell::_onBackendRetryRequested);
    // The listener calls _onExitRequested, so the backend stops when the app exits. event() points
    // it at the shell's window.
    _exitListener = new ShellExitListener([this] { _onExitRequested(); }, this);

    // A running backend is only probed; otherwise one is started, and it probes once ready.
    // Neither call redraws here, because the _redraw below does.
    if (_backendService.isRunning && _backendService.isRunning()) _checkBackendStatus(false);
    else _startBackend(false);
    // Set only after the launch above, so _onBackendLifecycleChanged ignores lifecycle signals
    // fired during it. The redraw below still reflects them.
    _initialized = true;
    _redraw();
}

void MainShell::dispose() {
    // A second call returns at once, so an explicit dispose followed by the destructor stops the
    // server only once.
    if (_disposed) return;
    _disposed = true;
    // Disconnecting first keeps any observable change during shutdown from reaching the shell.
    disconnect(&AppConstants::isBackendStarting(), nullptr, this, nullptr);
    disconnect(&AppConstants::backendError(), nullptr, this, nullptr);
    disconnect(&AppConstants::backendRetryRequest(), nullptr, this, nullptr);
    // Deleted now rather than along with the shell's children, so the exit hook is gone before the
    // server stops.
    delete _exitListener;
    _exitListener = nullptr;
    if (_backendService.stopServer) _backendService.stopServer();
}

void MainShell::_onExitRequested() {
    if (_backendService.stopServer) _backendService.stopServer();
}

bool MainShell::event(QEvent* e) {
    // The exit hook follows whichever window the shell is shown in.
    if ((e->type() == QEvent::ParentChange || e->type() == QEvent::Show) && _exitListener)
        _exitListener->watch(window());
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------------------------
// Backend watch

QCoro::Task<> MainShell::_checkBackendStatus(bool notify) {
    QPointer self(this);
    // Set before the request, so the chip reads "Starting engine" while probing. With notify
    // false, the caller redraws instead.
    _isCheckingBackend = true;
    if (notify) _redraw();

    const ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/schema"), std::nullopt, kCheckTimeout);
    // The shell may be destroyed while the probe waits; no member is touched then.
    if (!self) co_return;

    const int code = reply.statusCode;
    // A 200 means online, a 401 means an auth mismatch, and any other code means offline. Every
    // branch ends the checking state.
    if (code == 200) {
        // wasOnline tells a recovery from a repeat check while already online, such as a Sync
        // click, which must not reload the workspaces.
        const bool wasOnline = _isBackendOnline;
        _isBackendOnline = true;
        _authFailed = false;
        _isCheckingBackend = false;
        _redraw();
        // A recovery the shell noticed itself: every workspace reloads.
        if (!wasOnline) AppConstants::notifyBackendReady();
    } else if (code == 401) {
        // An error already reported is kept. Only an empty one is replaced with the auth-failure
        // message.
        if (!AppConstants::backendError().value()) AppConstants::backendError().set(ApiClient::authFailedMessage());
        // Setting the error can run listeners before control returns, this shell's
        // _onBackendLifecycleChanged among them, so self is checked again.
        if (!self) co_return;
        _isBackendOnline = false;
        _authFailed = true;
        _isCheckingBackend = false;
        _redraw();
    } else {
        _isBackendOnline = false;
        _authFailed = false;
        _isCheckingBackend = false;
        _redraw();
    }
}

void MainShell::_startBackend(bool notify) {
    // Reset so a previous 401 no longer shows while the new start runs.
    _isCheckingBackend = true;
    _authFailed = false;
    if (notify) _redraw();
    QPointer self(this);
    // Log lines go to debug output. When ready, the guarded callback probes with notify on, unless
    // the shell is already gone.
    _backendService.startServer([](const QString& line) { qDebug().noquote() << line; },
                                [self] {
                                    if (self) self->_checkBackendStatus();
                                });
}

void MainShell::_onBackendLifecycleChanged() {
    // Ignores changes fired while _setUp is still launching the backend.
    if (!_initialized) return;
    const bool starting = AppConstants::isBackendStarting().value();
    const auto& error = AppConstants::backendError().value();
    // While starting, or once the error clears, only the chip is refreshed. The flags wait for the
    // next probe.
    if (starting || !error) {
        _redraw();
        return;
    }
    _isCheckingBackend = false;
    _isBackendOnline = false;
    // Auth failure is read from the message text: any error containing 401 shows "Auth mismatch
    // (401)", and the others show "Engine offline".
    _authFailed = error->contains(QStringLiteral("401"));
    _redraw();
}

void MainShell::_onBackendRetryRequested() { _startBackend(); }

void MainShell::_onSyncStatus() {
    // When online, this only re-probes. When offline, it starts or adopts the backend, which
    // probes once ready.
    if (_isBackendOnline) _checkBackendStatus();
    else _startBackend();
}

void MainShell::_onToggleTheme() {
    toggleThemeMode();
    _redraw();
}

void MainShell::_openSetupWizard() {
    // Parented to the shell, so destroying the shell also destroys the dialog.
    auto* wizard = new SetupWizardDialog(this);
    // Guarded: the shell may take the dialog with it while it is open.
    QPointer<QDialog> guard(wizard);
    // Runs the wizard modally through DialogSeam. If the shell took the dialog with it, the guard
    // is null afterwards and the delete below does nothing.
    DialogSeam::execDialog(wizard);
    // Nothing follows when the wizard closes.
    delete guard.data();
}

void MainShell::_openFeedback() {
    QPointer self(this);
    // The dialog gets the backend flag as it is now and the selected workspace's label as its
    // route. Both stay fixed while it is open.
    QPointer<FeedbackDialog> dialog = new FeedbackDialog(_isBackendOnline, workspaceLabels().at(_selectedIndex), this);
    // Only an accepted result counts as submitted, and FeedbackDialog accepts only after a
    // successful send.
    const bool submitted = DialogSeam::execDialog(dialog) == QDialog::Accepted;
    delete dialog.data();
    // The notice needs both a live shell and a submitted report.
    if (!self || !submitted) return;
    showNotice(this, QStringLiteral("Feedback submitted"), DesignTokens::success);
}

// ---------------------------------------------------------------------------------------------
// State queries

QString MainShell::statusText() const {
    // Checked in priority order. Checking or starting wins over online, and online wins over auth
    // failure; e.g. online during a restart still reads "Starting engine".
    if (_isCheckingBackend || AppConstants::isBackendStarting().value()) return QStringLiteral("Starting engine");
    if (_isBackendOnline) return QStringLiteral("Local engine online");
    if (_authFailed) return QStringLiteral("Auth mismatch (401)");
    return QStringLiteral("Engine offline");
}

QColor MainShell::statusColor() const { return AppTheme::ink(_statusInk()); }

// Uses the same priority as statusText, but auth failure and offline share the error ink.
Ink MainShell::_statusInk() const {
    if (_isCheckingBackend || AppConstants::isBackendStarting().value()) return Ink::Warning;
    if (_isBackendOnline) return Ink::Success;
    return Ink::Error;
}

void MainShell::selectWorkspace(int index) {
    // Indices out of range and the current index are ignored, so no redraw runs for them.
    if (index < 0 || index >= _screens.size() || index == _selectedIndex) return;
    _selectedIndex = index;
    _redraw();
}

QWidget* MainShell::workspace(int index) const {
    // Returns null for any index outside the screens list.
    return index >= 0 && index < _screens.size() ? _screens.at(index) : nullptr;
}

QWidget* MainShell::currentWorkspace() const { return workspace(_selectedIndex); }

// ---------------------------------------------------------------------------------------------
// Layout

void MainShell::_buildUi() {
    auto* row = rowLayout(this, 0);
    row->addWidget(_buildSidebar());

    auto* content = new ShellContent(this);
    content->setObjectName(QStringLiteral("shell_content"));
    _content = content;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(content);
    _stack->setObjectName(QStringLiteral("workspace_stack"));
    contentLayout->addWidget(_stack);
    row->addWidget(content, 1);

    // All five exist from the start and live as long as the shell.
    if (workspaceFactory()) {
        // The factory receives _stack as parent. Whatever list it returns becomes _screens, and
        // the stack gets the widgets in that order.
        _screens = workspaceFactory()(_stack);
    } else {
        _screens = {new DashboardScreen(_stack), new DropzoneScreen(_stack), new TriageQueueScreen(_stack),
                    new AssistantScreen(_stack), new SchemaBuilderScreen(_stack)};
    }
    // Stack index and _screens index coincide, which selectWorkspace and _redraw rely on.
    for (QWidget* screen : _screens) _stack->addWidget(screen);

    _feedbackButton = new IconButton(KitIcons::kFeedback, 20, Ink::Primary, content);
    _feedbackButton->setFixedSize(kFloatingButtonSize, kFloatingButtonSize);
    _feedbackButton->setRadius(10);
    _feedbackButton->setFramed(true, true);
    _feedbackButton->setTip(QStringLiteral("Submit Diagnostic Feedback"));
    _feedbackButton->setObjectName(QStringLiteral("feedback_button"));
    // Handed to ShellContent as its floating widget instead of being added to contentLayout.
    content->floating = _feedbackButton;
    connect(_feedbackButton, &QAbstractButton::clicked, this, [this] { _openFeedback(); });
}

QWidget* MainShell::_buildSidebar() {
    auto* sidebar = new ShellSidebar(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    _sidebar = sidebar;
    auto* column = new QVBoxLayout(sidebar);
    // The right edge holds the border line.
    column->setContentsMargins(16, 20, 17, 16);
    column->setSpacing(0);

    // Header: mark, title, status chip.
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new VellumarMark(28, sidebar), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    _title = kitLabel(QStringLiteral("Vellumar AI"), AppFonts::heading(16, QFont::DemiBold), Ink::Primary, sidebar);
    _title->setObjectName(QStringLiteral("shell_title"));
    titles->addWidget(_title);
    auto* chip = new QHBoxLayout();
    chip->setSpacing(6);
    _statusDot = new ColorDot(6, Ink::Warning, sidebar);
    _statusDot->setObjectName(QStringLiteral("engine_status_dot"));
    _statusLabel = kitLabel(QString(), AppFonts::body(12), Ink::Secondary, sidebar);
    _statusLabel->setObjectName(QStringLiteral("engine_status_text"));
    chip->addWidget(_statusDot, 0, Qt::AlignVCenter);
    chip->addWidget(_statusLabel, 1, Qt::AlignVCenter);
    titles->addLayout(chip);
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addSpacing(20);
    column->addWidget(new Divider(sidebar));
    column->addSpacing(16);

    // Outlined when idle, filled when selected (see paintShellIcon).
    const char16_t glyphs[] = {KitIcons::kDashboard, KitIcons::kCloudUpload, KitIcons::kRateReview, KitIcons::kForum,
                               KitIcons::kRule};
    // The glyph order matches workspaceLabels. Spacing goes only between items, not after the last
    // one.
    for (int i = 0; i < 5; ++i) {
        auto* item = _buildSidebarItem(glyphs[i], i, workspaceLabels().at(i));
        column->addWidget(item);
        if (i < 4) column->addSpacing(4);
    }

    column->addStretch(1);
    column->addWidget(new Divider(sidebar));
    column->addSpacing(12);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(2);
    _version = kitLabel(QString::fromLatin1(kVersion), AppFonts::mono(11), Ink::Muted, sidebar);
    _version->setObjectName(QStringLiteral("shell_version"));
    footer->addWidget(_version, 1, Qt::AlignVCenter);
    // Builds one footer icon button with shared styling, adds it to the footer and returns it. It
    // captures by reference, so it is used only inside this method.
    const auto tool = [&](char16_t glyph, const QString& tip, const QString& name) {
        auto* b = new IconButton(glyph, 18, Ink::Secondary, sidebar);
        b->setHoverInk(Ink::Primary);
        b->setRadius(6);
        b->setTip(tip);
        b->setObjectName(name);
        footer->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    _setupButton =
        tool(KitIcons::kMemory, QStringLiteral("Local Setup & Ollama Models"), QStringLiteral("local_setup_button"));
    // Glyph 0: the theme switch's glyph of the moment.
    _themeButton = tool(0, QStringLiteral("Toggle Theme"), QStringLiteral("toggle_theme_button"));
    _syncButton = tool(KitIcons::kSync, QStringLiteral("Sync Status"), QStringLiteral("sync_status_button"));
    column->addLayout(footer);

    connect(_setupButton, &QAbstractButton::clicked, this, &MainShell::_openSetupWizard);
    connect(_themeButton, &QAbstractButton::clicked, this, &MainShell::_onToggleTheme);
    connect(_syncButton, &QAbstractButton::clicked, this, &MainShell::_onSyncStatus);
    return sidebar;
}

SidebarItem* MainShell::_buildSidebarItem(char16_t glyph, int index, const QString& label) {
    auto* item = new SidebarItem(glyph, label, _sidebar);
    item->setObjectName(QStringLiteral("sidebar_item_%1").arg(index));
    // Each item captures its own index, and clicking it selects that workspace.
    connect(item, &QAbstractButton::clicked, this, [this, index] { selectWorkspace(index); });
    // Appended in index order, so _sidebarItems[i] highlights together with workspace i.
    _sidebarItems.append(item);
    return item;
}

void MainShell::_redraw() {
    if (_stack) {
        // Only the workspace shown decides how small the window may get: one shown before
        // (the Triage Queue's wide layout) never holds it wide. A workspace comes in at the
        // size it will have, so it has laid itself out for that width before it counts.
        bool changed = false;
        // Switches only when the stack shows a different page. incoming is null for an index with
        // no widget.
        if (QWidget* incoming = _stack->widget(_selectedIndex); incoming && _stack->currentIndex() != _selectedIndex) {
            incoming->resize(_stack->size());
            _stack->setCurrentIndex(_selectedIndex);
            changed = true;
        }
        for (int i = 0; i < _stack->count(); ++i) {
            // For example, with index 2 selected, page 2 gets Preferred and pages 0, 1, 3 and 4
            // get Ignored, so only page 2's size hint counts.
            const QSizePolicy::Policy policy = i == _selectedIndex ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            // Pages whose policy is already correct are skipped, so updateGeometry runs only on a
            // real change.
            if (_stack->widget(i)->sizePolicy().horizontalPolicy() == policy) continue;
            _stack->widget(i)->setSizePolicy(policy, policy);
            changed = true;
        }
        if (changed) _stack->updateGeometry();
    }
    for (int i = 0; i < _sidebarItems.size(); ++i) _sidebarItems.at(i)->setSelected(i == _selectedIndex);
    if (_statusLabel) {
        _statusLabel->setText(statusText());
        _statusDot->setInk(_statusInk());
    }
    update();
    if (_sidebar) _sidebar->update();
    if (_content) _content->update();
}
