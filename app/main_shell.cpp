/*
 * Builds the "/app" shell: a fixed-width sidebar with the engine status chip, five workspace
 * entries and footer tools, next to a stacked area that holds all five workspaces and a floating
 * feedback button. Backend lifecycle goes through a BackendSupervisor of callable members, so
 * tests can inject their own; by default these forward to BackendService. On construction the
 * shell probes a backend that is already running, or starts one. It then tracks the shared
 * AppConstants observables and its own HTTP probe of /api/schema in three flags that statusText
 * and statusColor read. Every state change ends in _redraw, which pushes the selected index and
 * the status into the widgets.
 */
#include "main_shell.h"

#include "main.h"
#include "screens/assistant_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dropzone_screen.h"
#include "screens/schema_builder_screen.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "services/api_client.h"
#include "services/backend_service.h"
#include "services/http_helpers.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/feedback_dialog.h"
#include "widgets/notices.h"
#include "widgets/setup_wizard_dialog.h"
#include "widgets/vellumar_mark.h"

#include <QAbstractButton>
#include <QDialog>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

// The sidebar layout's right margin is one pixel wider than its left margin, leaving room for the
// border line painted in the panel's last column.
constexpr int kSidebarWidth = 256;
constexpr std::chrono::milliseconds kCheckTimeout{3000};

// Published as the shared backend error when a probe gets 401. It contains "401", so
// _onBackendLifecycleChanged also marks the shell as auth-failed when it sees this text.
const QString kAuthFailedText = QStringLiteral(
    "Authentication failed (HTTP 401) against http://127.0.0.1:8000. Stop any stale uvicorn process "
    "using a different token and retry.");

// Deleter for the probe's reply. The reply is released through the event loop with deleteLater
// whenever the coroutine leaves, including the early return after the shell is gone.
struct DeleteLater {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};

// One Material icon, by ligature name. `outlined` draws the glyph's contour only: the
// embedded icon font has the filled style alone, and unselected entries want a lighter icon.
void paintIcon(QPainter& p, const QRectF& box, const QString& name, const QColor& color, qreal pixelSize,
               bool outlined = false) {
    const QFont font = AppFonts::icons(pixelSize);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!outlined) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, name);
    } else {
        // The glyph is laid out at the origin, then shifted by the difference of the two centres
        // so it sits centred in box whatever the font's baseline. It is then stroked at 1.3 px
        // with no fill.
        QPainterPath path;
        path.addText(0, 0, font, name);
        const QRectF bounds = path.boundingRect();
        path.translate(box.center() - bounds.center());
        p.setPen(QPen(color, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}

// Only the WindowText role is set, which QLabel uses for its text. _redraw calls this on every
// pass, so label colours follow the current design tokens after a theme change.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

} // namespace

// The status chip's dot.
class StatusDot final : public QWidget {
public:
    // Fixed at 6 by 6 px; paintEvent fills the whole rect as a circle in the current colour, with
    // no outline.
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    void setColor(const QColor& c) {
        _color = c;
        update();
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
    }

private:
    QColor _color;
};

// A 1-pixel `surfaceBorder` line.
class ShellDivider final : public QWidget {
public:
    explicit ShellDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignTokens::surfaceBorder); }
};

// The sidebar's panel: `sidebarBackground` with a `surfaceBorder` line on its right.
class ShellSidebar final : public QWidget {
public:
    explicit ShellSidebar(QWidget* parent) : QWidget(parent) { setFixedWidth(kSidebarWidth); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), DesignTokens::sidebarBackground);
        // The last pixel column is the border, which matches the extra right margin of the
        // sidebar's layout.
        p.fillRect(QRect(width() - 1, 0, 1, height()), DesignTokens::surfaceBorder);
    }
};

// One workspace entry of the sidebar.
class SidebarItem final : public QAbstractButton {
public:
    SidebarItem(const QString& icon, const QString& selectedIcon, const QString& label, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _selectedIcon(selectedIcon) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        // WA_Hover makes Qt repaint the widget when the mouse enters and leaves, which the hover
        // fill in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }
    void setSelected(bool selected) {
        _selected = selected;
        update();
    }
    bool isSelected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the 1-px border lands on whole pixels instead of blurring
        // across two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Selected entries get a border and the active fill. Unselected ones get only a hover fill
        // while under the mouse, and otherwise no background at all.
        if (_selected) {
            p.setPen(QPen(DesignTokens::surfaceBorder, 1));
            p.setBrush(DesignTokens::sidebarItemActive);
            p.drawRoundedRect(box, 8, 8);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(DesignTokens::sidebarItemHover);
            p.drawRoundedRect(box, 8, 8);
        }
        // A 20-px icon sits 12 px from the left, centred vertically: at height 40 its top is (40 -
        // 20) / 2 = 10.
        const QRectF iconBox(12, (height() - 20) / 2.0, 20, 20);
        if (_selected) paintIcon(p, iconBox, _selectedIcon, DesignTokens::primaryInk, 20);
        else paintIcon(p, iconBox, _icon, DesignTokens::textMuted, 20, true);
        p.setFont(AppFonts::body(13, _selected ? QFont::Medium : QFont::Normal));
        p.setPen(_selected ? DesignTokens::textPrimary : DesignTokens::textSecondary);
        // The text starts at x 44, past the icon, and ends 8 px short of the right edge, since 44
        // + (width() - 52) = width() - 8.
        p.drawText(QRectF(44, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString _icon;
    QString _selectedIcon;
    bool _selected = false;
};

// A small icon-only button: the footer's tools, and the floating feedback button.
class ShellIconButton final : public QAbstractButton {
public:
    ShellIconButton(const QString& icon, const QString& tip, bool floating, QWidget* parent)
        : QAbstractButton(parent), _floating(floating) {
        setIconName(icon);
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Floating buttons are 40 by 40 on a raised surface. Footer buttons are 30 by 30 and show
        // a background only on hover. The tip also serves as the accessible name.
        setFixedSize(floating ? QSize(40, 40) : QSize(30, 30));
    }
    void setIconName(const QString& icon) {
        _icon = icon;
        update();
    }
    QString iconName() const { return _icon; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_floating) {
            p.setPen(QPen(DesignTokens::surfaceBorder, 1));
            p.setBrush(DesignTokens::surfaceRaised);
            p.drawRoundedRect(box, 10, 10);
            if (underMouse()) {
                p.setPen(Qt::NoPen);
                p.setBrush(DesignTokens::sidebarItemHover);
                p.drawRoundedRect(box, 10, 10);
            }
            paintIcon(p, rect(), _icon, DesignTokens::textPrimary, 20);
        } else {
            if (underMouse()) {
                p.setPen(Qt::NoPen);
                p.setBrush(DesignTokens::sidebarItemHover);
                p.drawRoundedRect(box, 6, 6);
            }
            // Footer icons brighten from the secondary to the primary text colour while hovered.
            paintIcon(p, rect(), _icon, underMouse() ? DesignTokens::textPrimary : DesignTokens::textSecondary,
                      18);
        }
    }

private:
    QString _icon;
    bool _floating;
};

// The workspace area on `background`, with the feedback button floating bottom right.
class ShellContent final : public QWidget {
public:
    explicit ShellContent(QWidget* parent) : QWidget(parent) {}
    // The widget kept at the bottom-right corner on each resize. _buildUi sets it to the feedback
    // button, which is a child of this widget but not part of its layout.
    QWidget* floating = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignTokens::background); }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (floating) {
            // Inset 20 px from the right and bottom edges: in an 800 by 600 area, a 40-px button
            // lands at 740, 540. raise keeps it above the workspace stack.
            floating->move(width() - floating->width() - 20, height() - floating->height() - 20);
            floating->raise();
        }
    }
};

// The shell's app-lifecycle hook: the window it sits in is asked to close, or the
// application is about to quit.
class ShellExitListener final : public QObject {
public:
    ShellExitListener(std::function<void()> onExitRequest, QObject* parent)
        : QObject(parent), _onExitRequest(std::move(onExitRequest)) {
        // The callback runs on aboutToQuit and on every Close event of the watched window, so a
        // close followed by quitting calls it twice.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { _onExitRequest(); });
    }
    // Moves the event filter to a new window. Passing the same window again is a no-op, so the
    // filter is never installed twice. The QPointer clears itself if the window is destroyed.
    void watch(QWidget* window) {
        if (window == _window) return;
        if (_window) _window->removeEventFilter(this);
        _window = window;
        if (_window) _window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Observe only: the exit request is never refused.
        if (watched == _window && event->type() == QEvent::Close) _onExitRequest();
        return false;
    }

private:
    std::function<void()> _onExitRequest;
    QPointer<QWidget> _window;
};

// ---------------------------------------------------------------------------------------------

BackendSupervisor BackendSupervisor::shared() {
    BackendSupervisor s;
    // Each member captures nothing and looks up the BackendService singleton when it is called, so
    // every copy of this supervisor drives the same service.
    s.isRunning = [] { return BackendService::instance().isRunning(); };
    s.startServer = [](LogCallback onLog, ReadyCallback onReady) {
        // Not awaited: the run reports through its callbacks and the shared observables.
        BackendService::instance().startServer(std::move(onLog), std::move(onReady));
    };
    s.stopServer = [] { BackendService::instance().stopServer(); };
    return s;
}

namespace {
// A function-local static shared by every shell. Once set, _buildUi takes its widgets instead of
// the five built-in screens, and it stays set until replaced.
MainShell::WorkspaceFactory& workspaceFactory() {
    static MainShell::WorkspaceFactory factory;
    return factory;
}
} // namespace

void MainShell::setWorkspaceFactoryForTesting(WorkspaceFactory factory) { workspaceFactory() = std::move(factory); }

// The order matches the sidebar entries, the stack indices and _selectedIndex. _openFeedback
// reports the label at the selected index.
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
    // _buildUi must run first: _setUp redraws, and its probe results are written into the widgets
    // that _buildUi creates.
    _buildUi();
    _setUp();
}

MainShell::~MainShell() { dispose(); }

void MainShell::_setUp() {
    // Set before anything is drawn, so the first chip reads Starting engine.
    _isCheckingBackend = true;
    connect(&AppConstants::isBackendStarting(), &ObservableBase::changed, this,
            &MainShell::_onBackendLifecycleChanged);
    connect(&AppConstants::backendError(), &ObservableBase::changed, this, &MainShell::_onBackendLifecycleChanged);
    connect(&AppConstants::backendRetryRequest(), &ObservableBase::changed, this,
            &MainShell::_onBackendRetryRequested);
    connect(&themeModeNotifier(), &ObservableBase::changed, this, &MainShell::_redraw);
    _exitListener = new ShellExitListener([this] { _onExitRequested(); }, this);

    // A backend that reports itself running is only probed. Otherwise one is started, and its
    // ready callback runs the probe. A missing isRunning member counts as not running.
    if (_backendService.isRunning && _backendService.isRunning()) _checkBackendStatus(false);
    else _startBackend(false);
    // Set only after the start call, so _onBackendLifecycleChanged ignores lifecycle signals
    // raised during it. The _redraw that follows covers them.
    _initialized = true;
    _redraw();
}

void MainShell::dispose() {
    // Does its work once, whether called by the destructor or earlier by a caller; later calls
    // return at the flag. It detaches the shell from the shared backend observables and the exit
    // hook before stopping the server.
    if (_disposed) return;
    _disposed = true;
    disconnect(&AppConstants::isBackendStarting(), nullptr, this, nullptr);
    disconnect(&AppConstants::backendError(), nullptr, this, nullptr);
    disconnect(&AppConstants::backendRetryRequest(), nullptr, this, nullptr);
    delete _exitListener;
    _exitListener = nullptr;
    if (_backendService.stopServer) _backendService.stopServer();
}

void MainShell::_onExitRequested() {
    // Reached on the watched window's Close and on aboutToQuit. A missing stopServer member is
    // skipped.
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
    // The shell may be destroyed while the reply is pending. self then turns null, and every
    // resumption returns before touching members.
    QPointer self(this);
    _isCheckingBackend = true;
    // With notify set, the chip redraws at once to read Starting engine during the probe. _setUp
    // passes false because it redraws at its own end.
    if (notify) _redraw();

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        ApiClient::network().get(BackendHttp::request(QStringLiteral("/api/schema"), false, kCheckTimeout)));
    co_await reply.get();
    if (!self) co_return;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply with no HTTP status, such as a refused connection, gives code 0 and falls into the
    // offline branch.
    const int code = status.isValid() ? status.toInt() : 0;
    if (code == 200) {
        // Readiness is published only on a change from offline to online. A probe that finds the
        // backend already online reloads nothing.
        const bool wasOnline = _isBackendOnline;
        _isBackendOnline = true;
        _authFailed = false;
        _isCheckingBackend = false;
        _redraw();
        // A recovery the shell noticed itself: every workspace reloads.
        if (!wasOnline) AppConstants::notifyBackendReady();
    } else if (code == 401) {
        // An existing error text is kept; the 401 text is published only when no error is set.
        // Publishing notifies observers, so self is checked again before any member is written.
        if (!AppConstants::backendError().value()) AppConstants::backendError().set(kAuthFailedText);
        if (!self) co_return;
        _isBackendOnline = false;
        _authFailed = true;
        _isCheckingBackend = false;
        _redraw();
    } else {
        // Any other status, such as 500 or 0, means offline without an auth problem, so statusText
        // falls through to Engine offline.
        _isBackendOnline = false;
        _authFailed = false;
        _isCheckingBackend = false;
        _redraw();
    }
}

void MainShell::_startBackend(bool notify) {
    _isCheckingBackend = true;
    // The auth flag is cleared before starting, so a retry after a 401 reads Starting engine
    // rather than Auth mismatch. Log lines go to qDebug, and the ready callback probes only if the
    // shell still exists.
    _authFailed = false;
    if (notify) _redraw();
    QPointer self(this);
    _backendService.startServer([](const QString& line) { qDebug().noquote() << line; },
                                [self] {
                                    if (self) self->_checkBackendStatus();
                                });
}

void MainShell::_onBackendLifecycleChanged() {
    if (!_initialized) return;
    // While a start runs or no error is set, only the chip is redrawn and the flags stay as they
    // are. An error outside a start ends checking and marks the engine offline. With
    // kAuthFailedText, which contains 401, the chip reads Auth mismatch (401).
    const bool starting = AppConstants::isBackendStarting().value();
    const auto& error = AppConstants::backendError().value();
    if (starting || !error) {
        _redraw();
        return;
    }
    _isCheckingBackend = false;
    _isBackendOnline = false;
    _authFailed = error->contains(QStringLiteral("401"));
    _redraw();
}

void MainShell::_onBackendRetryRequested() { _startBackend(); }

// The footer's sync button: an online engine is only probed again, while an offline one is started
// again.
void MainShell::_onSyncStatus() {
    if (_isBackendOnline) _checkBackendStatus();
    else _startBackend();
}

void MainShell::_onToggleTheme() {
    toggleThemeMode();
    _redraw();
}

void MainShell::_openSetupWizard() {
    // execDialog runs the wizard modally. If destroying the shell deleted the dialog while it was
    // open, the guard is null, and deleting a null pointer does nothing.
    auto* wizard = new SetupWizardDialog(this);
    // Guarded: the shell may take the dialog with it while it is open.
    QPointer<QDialog> guard(wizard);
    DialogSeam::execDialog(wizard);
    // Nothing follows when the wizard closes.
    delete guard.data();
}

void MainShell::_openFeedback() {
    QPointer self(this);
    // The dialog gets the current online flag and the label of the shown workspace. The notice
    // needs the shell, so a destroyed shell, or a dialog closed without Accepted, shows nothing.
    QPointer<FeedbackDialog> dialog =
        new FeedbackDialog(_isBackendOnline, workspaceLabels().at(_selectedIndex), this);
    const bool submitted = DialogSeam::execDialog(dialog) == QDialog::Accepted;
    delete dialog.data();
    if (!self || !submitted) return;
    showNotice(this, QStringLiteral("Feedback submitted"), DesignTokens::success);
}

// ---------------------------------------------------------------------------------------------
// State queries

QString MainShell::statusText() const {
    // Checking or starting takes precedence over online, and online over an auth failure. For
    // example, _isBackendOnline true while isBackendStarting is true still reads Starting engine.
    if (_isCheckingBackend || AppConstants::isBackendStarting().value()) return QStringLiteral("Starting engine");
    if (_isBackendOnline) return QStringLiteral("Local engine online");
    if (_authFailed) return QStringLiteral("Auth mismatch (401)");
    return QStringLiteral("Engine offline");
}

QColor MainShell::statusColor() const {
    // Same precedence as statusText. An auth failure and a plain offline engine share the error
    // colour.
    if (_isCheckingBackend || AppConstants::isBackendStarting().value()) return DesignTokens::warning;
    if (_isBackendOnline) return DesignTokens::success;
    return DesignTokens::error;
}

void MainShell::selectWorkspace(int index) {
    // Out-of-range indices and the current index are ignored, so clicking the selected entry again
    // causes no redraw.
    if (index < 0 || index >= _screens.size() || index == _selectedIndex) return;
    _selectedIndex = index;
    _redraw();
}

QWidget* MainShell::workspace(int index) const {
    return index >= 0 && index < _screens.size() ? _screens.at(index) : nullptr;
}

QWidget* MainShell::currentWorkspace() const { return workspace(_selectedIndex); }

// ---------------------------------------------------------------------------------------------
// Layout

void MainShell::_buildUi() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar keeps its fixed width, and the content takes all remaining width through stretch
    // 1.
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
        // Screens are parented to the stack and indexed in the order returned. The sidebar always
        // has five entries, and selectWorkspace rejects any index past the last screen.
        _screens = workspaceFactory()(_stack);
    } else {
        _screens = {new DashboardScreen(_stack), new DropzoneScreen(_stack), new TriageQueueScreen(_stack),
                    new AssistantScreen(_stack), new SchemaBuilderScreen(_stack)};
    }
    for (QWidget* screen : _screens) _stack->addWidget(screen);

    // Parented to content but not added to its layout; ShellContent::resizeEvent places it through
    // the floating pointer.
    _feedbackButton =
        new ShellIconButton(QStringLiteral("feedback"), QStringLiteral("Submit Diagnostic Feedback"), true, content);
    _feedbackButton->setObjectName(QStringLiteral("feedback_button"));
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
    _title = new QLabel(QStringLiteral("Vellumar AI"), sidebar);
    _title->setObjectName(QStringLiteral("shell_title"));
    _title->setFont(AppFonts::heading(16, QFont::DemiBold));
    titles->addWidget(_title);
    auto* chip = new QHBoxLayout();
    chip->setSpacing(6);
    _statusDot = new StatusDot(sidebar);
    _statusDot->setObjectName(QStringLiteral("engine_status_dot"));
    _statusLabel = new QLabel(sidebar);
    _statusLabel->setObjectName(QStringLiteral("engine_status_text"));
    _statusLabel->setFont(AppFonts::body(12));
    chip->addWidget(_statusDot, 0, Qt::AlignVCenter);
    chip->addWidget(_statusLabel, 1, Qt::AlignVCenter);
    titles->addLayout(chip);
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addSpacing(20);
    column->addWidget(new ShellDivider(sidebar));
    column->addSpacing(16);

    struct Entry {
        const char* icon;
        const char* selectedIcon;
    };
    // Outlined when idle, filled when selected (see paintIcon).
    const Entry entries[] = {{"dashboard", "dashboard"},
                             {"cloud_upload", "cloud_upload"},
                             {"rate_review", "rate_review"},
                             {"forum", "forum"},
                             {"rule", "rule"}};
    // Five entries, indexed 0 to 4 like workspaceLabels and the stack, with 4 px between entries
    // and none after the last.
    for (int i = 0; i < 5; ++i) {
        auto* item = _buildSidebarItem(QString::fromLatin1(entries[i].icon), i, workspaceLabels().at(i),
                                       QString::fromLatin1(entries[i].selectedIcon));
        column->addWidget(item);
        if (i < 4) column->addSpacing(4);
    }

    column->addStretch(1);
    column->addWidget(new ShellDivider(sidebar));
    column->addSpacing(12);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(2);
    _version = new QLabel(QString::fromLatin1(kVersion), sidebar);
    _version->setObjectName(QStringLiteral("shell_version"));
    _version->setFont(AppFonts::mono(11));
    footer->addWidget(_version, 1, Qt::AlignVCenter);
    _setupButton = new ShellIconButton(QStringLiteral("memory"), QStringLiteral("Local Setup & Ollama Models"),
                                       false, sidebar);
    _setupButton->setObjectName(QStringLiteral("local_setup_button"));
    // Created with no icon; _redraw sets the icon from the current theme mode.
    _themeButton = new ShellIconButton(QString(), QStringLiteral("Toggle Theme"), false, sidebar);
    _themeButton->setObjectName(QStringLiteral("toggle_theme_button"));
    _syncButton = new ShellIconButton(QStringLiteral("sync"), QStringLiteral("Sync Status"), false, sidebar);
    _syncButton->setObjectName(QStringLiteral("sync_status_button"));
    for (auto* b : {_setupButton, _themeButton, _syncButton}) footer->addWidget(b, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    connect(_setupButton, &QAbstractButton::clicked, this, &MainShell::_openSetupWizard);
    connect(_themeButton, &QAbstractButton::clicked, this, &MainShell::_onToggleTheme);
    connect(_syncButton, &QAbstractButton::clicked, this, &MainShell::_onSyncStatus);
    return sidebar;
}

SidebarItem* MainShell::_buildSidebarItem(const QString& icon, int index, const QString& label,
                                          const QString& selectedIcon) {
    auto* item = new SidebarItem(icon, selectedIcon, label, _sidebar);
    // Object names run from sidebar_item_0 to sidebar_item_4. _redraw matches the order of
    // _sidebarItems against _selectedIndex.
    item->setObjectName(QStringLiteral("sidebar_item_%1").arg(index));
    connect(item, &QAbstractButton::clicked, this, [this, index] { selectWorkspace(index); });
    _sidebarItems.append(item);
    return item;
}

void MainShell::_redraw() {
    // Safe to call before the UI is built, because each widget is checked for null. Colours are
    // reapplied on every call because they come from the current theme's tokens.
    if (_stack && _stack->currentIndex() != _selectedIndex) _stack->setCurrentIndex(_selectedIndex);
    for (int i = 0; i < _sidebarItems.size(); ++i) _sidebarItems.at(i)->setSelected(i == _selectedIndex);
    if (_statusLabel) {
        _statusLabel->setText(statusText());
        setTextColor(_statusLabel, DesignTokens::textSecondary);
        _statusDot->setColor(statusColor());
    }
    if (_title) setTextColor(_title, DesignTokens::textPrimary);
    if (_version) setTextColor(_version, DesignTokens::textMuted);
    // The icon shows the mode the button switches to.
    if (_themeButton)
        _themeButton->setIconName(themeModeNotifier().value() == ThemeMode::Dark ? QStringLiteral("light_mode")
                                                                                 : QStringLiteral("dark_mode"));
    // Repaints the shell, sidebar and content so their custom paintEvents pick up new token
    // colours.
    update();
    if (_sidebar) _sidebar->update();
    if (_content) _content->update();
}
