#pragma once

#include "services/backend_service.h"
#include "services/startup_status.h"
#include "theme/app_theme.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

struct ApiReply;
class QLabel;
class QLayout;
class QPlainTextEdit;
class QVBoxLayout;
class QPushButton;
class PollTimer;
class BusySpinner;
class ButtonSpinner;
class ThemedText;
class GlyphLabel;
class LineProgressBar;
class RoundedPanel;
class TintBadge;
class JobProgressCard;

// Route "/": boots the local backend through the supervisor, follows the background
// services until they are ready, and asks for the Command Center (the app routes there).
class LandingScreen final : public QWidget {
    Q_OBJECT
public:
    // Brings the backend up, reporting progress lines and readiness (the supervisor's
    // startServer unless a test or preview gives another).
    using Starter =
        std::function<QCoro::Task<>(BackendService::LogCallback onLog, BackendService::ReadyCallback onReady)>;

    // With `bootAfterFirstFrame` (the app's start-up) the starter runs once the screen has
    // been painted: probing the port and launching the backend do not hold up the first
    // frame, which shows the boot state at once.
    explicit LandingScreen(QWidget* parent = nullptr, Starter starter = {}, bool bootAfterFirstFrame = false);
    ~LandingScreen() override;

    // Screens built without a starter (the "/" route) use this one instead of the
    // supervisor while set; tests and previews never touch the real backend.
    static void setDefaultStarterForTesting(Starter starter);

    // Read-only view of the state, for tests and previews.
    bool canLaunch() const { return _hasStatus && _coreReady && !_errorMessage; }
    int bootGeneration() const { return _bootGeneration; }
    const QStringList& logs() const { return _logs; }
    const QList<BackgroundProcessInfo>& processes() const { return _processes; }
    std::optional<QString> errorMessage() const { return _errorMessage; }
    bool hasStatus() const { return _hasStatus; }
    bool isPolling() const { return _isPolling; }
    bool isPollScheduled() const;
    bool needsFolderSetup() const { return _needsFolderSetup; }
    QString headerSubtitle() const { return _headerSubtitle(); }

    // Preview seam: shows `status` as if a poll had just answered it (schedules nothing).
    void applyStatusForPreview(const nlohmann::ordered_json& status);

    // The window is closing: a boot still waiting for the first frame never starts.
    void abandonBoot() { _bootAbandoned = true; }

Q_SIGNALS:
    // The user launched the Command Center and any folder setup is done. Whoever routes
    // answers by replacing this screen: nothing may touch it after the signal.
    void launchRequested();

private:
    // Starts a boot; with `afterFirstFrame` the starter runs once the screen has been painted.
    void _beginStartup(bool afterFirstFrame = false);
    QCoro::Task<> _runStarter(Starter starter, int generation);
    QCoro::Task<> _pollSystemStatus();
    QCoro::Task<ApiReply> _fetchSystemStatusWithFallback();
    SystemStatus _applySystemStatus(const nlohmann::ordered_json& answer);
    void _handlePollFailure(const QString& message, int generation);
    void _onBackendLifecycleChanged();
    void _showStartupFailure(const QString& message);
    void _updateProcess(const QString& message);
    void _appendLog(const QString& line);
    QCoro::Task<> _recheck();
    QCoro::Task<> _triggerOllamaSetup();
    QCoro::Task<> _startOllama();
    QCoro::Task<> _openSetupWizard();
    QCoro::Task<> _launchCommandCenter();
    void _toggleTheme();
    QString _headerSubtitle() const;
    void _cancelPollTimer();
    void _schedulePoll(int delayMs, int generation);
    bool _ollamaNeedsAttention() const;
    int _readyCount() const;

    // Drawing: the widgets are made once and refreshed from the state by _rebuild().
    void _buildUi();
    QLayout* _buildHeader();
    QWidget* _buildLogsToggle();
    QWidget* _buildActions();
    QWidget* _buildProcessRow(int index);
    // A box tinted in `ink` with `glyph` beside a selectable, wrapped text (named `name` and
    // `name` + "_text").
    struct Notice {
        RoundedPanel* panel = nullptr;
        GlyphLabel* icon = nullptr;
        QLabel* text = nullptr;
    };
    Notice _buildNotice(const QString& name, char16_t glyph, Ink ink);
    static void _tintNotice(Notice& notice, char16_t glyph, Ink ink);
    // The output view is made the first time the user opens it: most starts never do.
    void _ensureLogsView();
    void _rebuild();
    void _rebuildProcessRow(int index);
    void _rebuildCallout();
    void _rebuildRemoteNotice();
    void _rebuildOllamaProgressCard();
    void _rebuildActions();

    // A window that is never painted (started minimised) still boots after this long.
    static constexpr int kFirstBootFallbackMs = 500;

    Starter _starter;

    // State
    QList<BackgroundProcessInfo> _processes;
    QStringList _logs;
    PollTimer* _pollTimer;
    bool _isPolling = false;
    bool _hasStatus = false;
    bool _coreReady = false;
    bool _allReady = false;
    bool _showLogs = false;
    bool _initialized = false;
    int _bootGeneration = 0;
    bool _bootAbandoned = false;
    QString _version = QStringLiteral(VELLUMAR_VERSION);
    std::optional<QString> _errorMessage;
    bool _needsFolderSetup = false;
    QString _incomingDir = QStringLiteral("./Incoming");
    std::optional<QString> _resolvedIncomingDir;
    bool _ollamaInstalled = false;
    bool _ollamaOnline = false;
    std::optional<QString> _remoteOllamaUrl;
    bool _setupRunning = false;
    bool _ollamaActionBusy = false;
    QString _setupStatusText;
    std::optional<double> _setupProgress;
    std::optional<qint64> _setupCompletedBytes;
    std::optional<qint64> _setupTotalBytes;
    std::optional<QString> _setupError;
    bool _launching = false;

    // Widgets
    RoundedPanel* _card = nullptr;
    QLabel* _subtitle = nullptr;
    TintBadge* _readyChip = nullptr;
    LineProgressBar* _overallProgress = nullptr;
    struct ProcessRowWidgets {
        QWidget* row = nullptr;
        GlyphLabel* icon = nullptr;
        BusySpinner* spinner = nullptr;
        QLabel* name = nullptr;
        QLabel* technology = nullptr;
        ThemedText* detail = nullptr;
        TintBadge* badge = nullptr;
    };
    QList<ProcessRowWidgets> _rows;
    Notice _callout;
    Notice _remoteNotice;
    JobProgressCard* _ollamaCard = nullptr;
    QLabel* _logsTitle = nullptr;
    GlyphLabel* _logsArrow = nullptr;
    QVBoxLayout* _logsBox = nullptr;
    RoundedPanel* _logsPanel = nullptr;
    QPlainTextEdit* _logsView = nullptr;
    QPushButton* _retryButton = nullptr;
    QPushButton* _recheckButton = nullptr;
    QPushButton* _ollamaActionButton = nullptr;
    QPushButton* _launchButton = nullptr;
    ButtonSpinner* _launchSpinner = nullptr;
    QLabel* _footer = nullptr;
};
