#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QStackedWidget;
class QAbstractButton;
class SidebarItem;
class IconButton;
class ColorDot;
class ShellExitListener;

// How the shell reaches the backend supervisor. The product uses BackendService's one
// instance; tests script it so they never launch a real backend.
struct BackendSupervisor {
    using LogCallback = std::function<void(const QString&)>;
    using ReadyCallback = std::function<void()>;

    std::function<bool()> isRunning;
    // Starts or adopts the backend without waiting for the run to finish.
    std::function<void(LogCallback, ReadyCallback)> startServer;
    std::function<void()> stopServer;

    static BackendSupervisor shared();
};

// Route "/app": the sidebar with the engine status and the five workspaces, which all stay
// alive while the user switches between them. Watches the local backend and restarts it.
class MainShell final : public QWidget {
    Q_OBJECT
public:
    explicit MainShell(QWidget* parent = nullptr);
    explicit MainShell(BackendSupervisor supervisor, QWidget* parent = nullptr);
    ~MainShell() override;

    static const QStringList& workspaceLabels();
    // Tests of the shell itself put stand-ins in place of the five workspaces (which talk to
    // the backend on their own) while a factory is set; an empty one restores the real ones.
    using WorkspaceFactory = std::function<QList<QWidget*>(QWidget* parent)>;
    static void setWorkspaceFactoryForTesting(WorkspaceFactory factory);
    static constexpr const char* kVersion = "v" VELLUMAR_VERSION;

    int selectedIndex() const { return _selectedIndex; }
    void selectWorkspace(int index);
    QWidget* workspace(int index) const;
    QWidget* currentWorkspace() const;

    bool isBackendOnline() const { return _isBackendOnline; }
    bool isCheckingBackend() const { return _isCheckingBackend; }
    bool authFailed() const { return _authFailed; }

    // What the status chip shows for the current state.
    QString statusText() const;
    QColor statusColor() const;

    QCoro::Task<> _checkBackendStatus(bool notify = true);
    void _startBackend(bool notify = true);
    // Runs once: listeners off, exit hook gone, backend stopped. The destructor calls it.
    void dispose();

private:
    void _setUp();
    void _buildUi();
    QWidget* _buildSidebar();
    SidebarItem* _buildSidebarItem(char16_t glyph, int index, const QString& label);
    void _onBackendLifecycleChanged();
    void _onBackendRetryRequested();
    void _onExitRequested();
    void _onSyncStatus();
    void _onToggleTheme();
    void _openSetupWizard();
    void _openFeedback();
    Ink _statusInk() const;
    // Brings every part that depends on the state up to date.
    void _redraw();

protected:
    bool event(QEvent* event) override;

private:
    BackendSupervisor _backendService;

    int _selectedIndex = 0;
    bool _isBackendOnline = false;
    bool _isCheckingBackend = true;
    bool _authFailed = false;
    bool _initialized = false;
    bool _disposed = false;

    QList<QWidget*> _screens;
    QList<SidebarItem*> _sidebarItems;
    ShellExitListener* _exitListener = nullptr;

    QWidget* _sidebar = nullptr;
    QWidget* _content = nullptr;
    QStackedWidget* _stack = nullptr;
    ColorDot* _statusDot = nullptr;
    QLabel* _statusLabel = nullptr;
    QLabel* _title = nullptr;
    QLabel* _version = nullptr;
    IconButton* _setupButton = nullptr;
    IconButton* _themeButton = nullptr;
    IconButton* _syncButton = nullptr;
    IconButton* _feedbackButton = nullptr;
};
