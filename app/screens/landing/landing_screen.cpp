/*
 * Runs the start-up screen. It starts the local backend through a starter, polls the backend's
 * system status, and draws the result on a card with process rows, notices, a log view and action
 * buttons. Each boot gets a new generation number, and log lines, ready signals and polls from an
 * older generation are dropped. Every change of state ends in _rebuild(), which refreshes the
 * widgets that _buildUi() made once. Launching may first ask for the monitored folder and then
 * emits launchRequested.
 */
#include "screens/landing/landing_screen.h"

#include "screens/landing/monitored_folder_setup_dialog.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "theme/theme_mode.h"
#include "utils/constants.h"
#include "utils/first_paint.h"
#include "utils/poll_timer.h"
#include "widgets/dialog_seam.h"
#include "widgets/flow_layout.h"
#include "widgets/job_progress_card.h"
#include "widgets/setup_wizard_dialog.h"
#include "widgets/ui_kit.h"
#include "widgets/vellumar_mark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using nlohmann::ordered_json;
using namespace std::chrono_literals;
using AppTheme::withAlpha;

namespace {
// This holds the starter set by setDefaultStarterForTesting. It stays empty until set, and is then
// used by every later screen built without its own starter.
LandingScreen::Starter& defaultStarterOverride() {
    static LandingScreen::Starter starter;
    return starter;
}

// This is the starter used when no other is given: it asks the BackendService singleton to start
// the server and passes the log and ready callbacks through.
LandingScreen::Starter supervisorStarter() {
    return [](BackendService::LogCallback onLog, BackendService::ReadyCallback onReady) {
        return BackendService::instance().startServer(std::move(onLog), std::move(onReady));
    };
}

Ink stateInk(BackgroundProcessState state) {
    switch (state) {
    case BackgroundProcessState::waiting: return Ink::Muted;
    case BackgroundProcessState::loading: return Ink::Accent;
    case BackgroundProcessState::ready: return Ink::Success;
    case BackgroundProcessState::warning: return Ink::Warning;
    case BackgroundProcessState::error: return Ink::Error;
    }
    return Ink::Muted;
}

char16_t stateIcon(BackgroundProcessState state) {
    switch (state) {
    case BackgroundProcessState::waiting: return KitIcons::kSchedule;
    case BackgroundProcessState::loading: return KitIcons::kSchedule; // drawn as a spinner
    case BackgroundProcessState::ready: return KitIcons::kCheckCircle;
    case BackgroundProcessState::warning: return KitIcons::kWarning;
    case BackgroundProcessState::error: return KitIcons::kError;
    }
    return KitIcons::kSchedule;
}

// Only the "api" row reads "Starting" while loading; every other row reads "Loading".
QString stateBadge(BackgroundProcessState state, const QString& id) {
    switch (state) {
    case BackgroundProcessState::waiting: return QStringLiteral("Waiting");
    case BackgroundProcessState::loading:
        return id == QLatin1String("api") ? QStringLiteral("Starting") : QStringLiteral("Loading");
    case BackgroundProcessState::ready: return QStringLiteral("Ready");
    case BackgroundProcessState::warning: return QStringLiteral("Action needed");
    case BackgroundProcessState::error: return QStringLiteral("Error");
    }
    return {};
}
} // namespace

void LandingScreen::setDefaultStarterForTesting(Starter starter) { defaultStarterOverride() = std::move(starter); }

// The starter is chosen in this order: the one passed in, then the test override, then the
// supervisor.
LandingScreen::LandingScreen(QWidget* parent, Starter starter, bool bootAfterFirstFrame)
    : QWidget(parent), _pollTimer(new PollTimer(this)) {
    setObjectName(QStringLiteral("landing_screen"));
    if (starter) {
        _starter = std::move(starter);
    } else if (defaultStarterOverride()) {
        _starter = defaultStarterOverride();
    } else {
        _starter = supervisorStarter();
    }

    _processes = buildWaitingProcesses(false);
    _buildUi();
    connect(&AppConstants::isBackendStarting(), &ObservableBase::changed, this,
            &LandingScreen::_onBackendLifecycleChanged);
    connect(&AppConstants::backendError(), &ObservableBase::changed, this, &LandingScreen::_onBackendLifecycleChanged);
    // _initialized is still false here, so _beginStartup skips its own redraw. The card is then
    // drawn once, just below, after the flag is set.
    _beginStartup(bootAfterFirstFrame);
    _initialized = true;
    _rebuild();
}

LandingScreen::~LandingScreen() { _cancelPollTimer(); }

bool LandingScreen::isPollScheduled() const { return _pollTimer->isScheduled(); }

void LandingScreen::_cancelPollTimer() { _pollTimer->cancel(); }

// A scheduled poll runs only if no newer boot has started since it was scheduled.
void LandingScreen::_schedulePoll(int delayMs, int generation) {
    _pollTimer->schedule(delayMs, [this, generation] {
        if (_bootGeneration == generation) _pollSystemStatus();
    });
}

// Bumping _bootGeneration makes every callback and poll of the previous boot ignore its late
// results. The flags are reset so the screen shows "waiting" again until a status arrives.
void LandingScreen::_beginStartup(bool afterFirstFrame) {
    _cancelPollTimer();
    const int generation = ++_bootGeneration;
    _hasStatus = false;
    _coreReady = false;
    _allReady = false;
    _isPolling = false;
    _errorMessage.reset();
    _processes = buildWaitingProcesses(true);
    if (_initialized) _rebuild();
    // Without afterFirstFrame the starter runs at once. Otherwise it waits for the first paint,
    // with kFirstBootFallbackMs passed along to afterFirstPaint.
    if (!afterFirstFrame) {
        _runStarter(_starter, generation);
        return;
    }
    afterFirstPaint(
        this,
        [this, generation] {
            // Not when a retry took over meanwhile, nor once the user closed the window.
            if (_bootGeneration != generation || _bootAbandoned) return;
            _runStarter(_starter, generation);
        },
        kFirstBootFallbackMs);
}

QCoro::Task<> LandingScreen::_runStarter(Starter starter, int generation) {
    // The coroutine can resume after the screen is deleted, so every step checks self first.
    QPointer<LandingScreen> self(this);
    // Blank lines are dropped. A trimmed line is added to the log and, while the first row is
    // loading, also becomes that row's detail text.
    auto onLog = [self, generation](const QString& line) {
        if (!self || self->_bootGeneration != generation) return;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) return;
        self->_appendLog(trimmed);
        if (!self->_processes.isEmpty() && self->_processes.first().state == BackgroundProcessState::loading) {
            self->_processes.first() = self->_processes.first().copyWith(trimmed);
        }
        if (self->_initialized) self->_rebuild();
    };
    auto onReady = [self, generation] {
        if (self && self->_bootGeneration == generation) self->_pollSystemStatus();
    };

    std::optional<QString> thrown;
    try {
        co_await starter(onLog, onReady);
    } catch (const std::exception& e) {
        thrown = errorText(e);
    } catch (...) {
        thrown = QStringLiteral("unknown error");
    }
    // A thrown error counts only if the screen still exists and no newer boot took over. A starter
    // that finished without throwing leaves the screen to the ready callback and the polls.
    if (!self || !thrown || _bootGeneration != generation) co_return;
    _cancelPollTimer();
    _showStartupFailure(QStringLiteral("Failed to boot local engine: ") + *thrown);
}

// Marks the backend as not ready, opens the log, puts the message on the api row and marks the
// ready rows as unknown.
void LandingScreen::_showStartupFailure(const QString& message) {
    _coreReady = false;
    _allReady = false;
    _errorMessage = message;
    _showLogs = true;
    _updateProcess(message);
    if (_initialized) _rebuild();
}

// A backend error is shown only once the supervisor has stopped starting. While it is still
// starting, the screen only redraws.
void LandingScreen::_onBackendLifecycleChanged() {
    const auto& error = AppConstants::backendError().value();
    if (!AppConstants::isBackendStarting().value() && error) {
        _cancelPollTimer();
        _showStartupFailure(*error);
        return;
    }
    // "Retry Startup" follows whether the supervisor is busy.
    if (_initialized) _rebuild();
}

// For example, with the rows api=loading, ocr=ready and ollama=warning, the result is api=error
// with the message, ocr=waiting, and ollama left unchanged.
void LandingScreen::_updateProcess(const QString& message) {
    for (auto& row : _processes) {
        if (row.id == QLatin1String("api")) {
            row = row.copyWith(message, BackgroundProcessState::error);
        } else if (row.state == BackgroundProcessState::ready) {
            // Known only through the backend: while it cannot be reached, not ready.
            row = row.copyWith(QStringLiteral("Unknown while the local backend is unreachable."),
                               BackgroundProcessState::waiting);
        }
    }
}

// The log keeps only the newest 60 lines, so adding a 61st line drops the oldest one.
void LandingScreen::_appendLog(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) return;
    _logs.append(trimmed);
    while (_logs.size() > 60) _logs.removeFirst();
}

QCoro::Task<ApiReply> LandingScreen::_fetchSystemStatusWithFallback() {
    QPointer<LandingScreen> self(this);
    ApiReply status = co_await ApiClient::call("GET", QStringLiteral("/api/system/status"), std::nullopt, 10s);
    // Only a 404 leads to the fallback. Any other answer from the combined endpoint, failures
    // included, goes straight back to the caller.
    if (status.statusCode != 404) co_return status;
    // An older backend without the combined status: build it from four requests, and ask
    // no further once the screen is gone (the caller drops the answer then). The first
    // of them that fails is the answer.
    ordered_json answers[4];
    const QString paths[4] = {QStringLiteral("/api/health"), QStringLiteral("/api/schema"),
                              QStringLiteral("/api/watcher/status"), QStringLiteral("/api/models")};
    for (int i = 0; i < 4; ++i) {
        // When the screen is gone, an empty reply is returned instead of sending the remaining
        // requests.
        if (!self) co_return ApiReply();
        ApiReply reply = co_await ApiClient::call("GET", paths[i]);
        const std::optional<ordered_json> answer = reply.object();
        if (!answer) co_return reply;
        answers[i] = *answer;
    }
    // The four answers are merged into one reply with status 200, so callers handle it like an
    // answer from the combined endpoint.
    ApiReply combined;
    combined.statusCode = 200;
    combined.body =
        QByteArray::fromStdString(buildLegacySystemStatus(answers[0], answers[1], answers[2], answers[3]).dump());
    co_return combined;
}

// Copies the parsed status into the screen's fields. An empty version keeps the previous one. The
// folder fields change only when the answer has onboarding data; without it, no folder setup is
// needed.
SystemStatus LandingScreen::_applySystemStatus(const ordered_json& answer) {
    SystemStatus status = parseSystemStatus(answer);
    _processes = status.processes;
    if (!status.version.isEmpty()) _version = status.version;
    _coreReady = status.coreReady;
    _allReady = status.allReady;
    _hasStatus = true;
    _errorMessage = status.startupFailure;
    if (status.startupFailure) _showLogs = true;
    if (status.hasOnboarding) {
        _needsFolderSetup = status.needsFolderSetup;
        if (!status.incomingDir.isEmpty()) _incomingDir = status.incomingDir;
        _resolvedIncomingDir = status.resolvedIncomingDir;
    } else {
        _needsFolderSetup = false;
    }
    _ollamaOnline = status.ollamaOnline;
    _ollamaInstalled = status.ollamaInstalled;
    _remoteOllamaUrl = status.remoteOllamaUrl;
    const SetupJobInfo& job = status.setupJob;
    _setupRunning = job.running;
    _setupProgress = job.progress;
    _setupStatusText = job.statusText;
    _setupCompletedBytes = job.completedBytes;
    _setupTotalBytes = job.totalBytes;
    // A running job clears any old error. A finished job sets the error only when its phase is
    // "error" and it has text; otherwise the previous error stays.
    if (job.running) {
        _setupError.reset();
    } else if (job.phase == QLatin1String("error") && !job.error.isEmpty()) {
        _setupError = job.error;
    }
    if (_initialized) _rebuild();
    return status;
}

// Stops polling first, so the next scheduled poll does not overwrite the preview's status.
void LandingScreen::applyStatusForPreview(const ordered_json& status) {
    _cancelPollTimer();
    _applySystemStatus(status);
}

QCoro::Task<> LandingScreen::_pollSystemStatus() {
    // Re-entry guard: a poll that starts while another runs returns at once, without waiting for
    // the running one.
    if (_isPolling) co_return;
    QPointer<LandingScreen> self(this);
    const int generation = _bootGeneration;
    _isPolling = true;
    // Redraws so that Recheck is disabled while the poll runs.
    _rebuild();

    std::optional<ordered_json> answer;
    bool unauthorized = false;
    QString failure;
    try {
        const ApiReply reply = co_await _fetchSystemStatusWithFallback();
        answer = reply.object();
        if (!answer) {
            // A 401 is kept apart from other failures so it can show the sign-in failure message
            // instead of "unreachable".
            unauthorized = reply.statusCode == 401;
            failure = reply.failure();
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self) co_return;
    // A poll of an earlier boot leaves the flag alone: the new boot owns it now.
    if (_bootGeneration != generation) co_return;
    _isPolling = false;

    // On success, the next poll is scheduled only when nextStatusPollDelay returns a delay;
    // otherwise polling stops here.
    if (answer) {
        const SystemStatus status = _applySystemStatus(*answer);
        _cancelPollTimer();
        if (const auto delay = nextStatusPollDelay(status)) _schedulePoll(*delay, generation);
        co_return;
    }

    _cancelPollTimer();
    // An authorisation failure still counts as having a status, and is shown as a start-up failure
    // without further retries.
    if (unauthorized) {
        _hasStatus = true;
        _showStartupFailure(ApiClient::authFailedMessage());
        co_return;
    }
    _handlePollFailure(failure, generation);
}

// While the supervisor still reports starting, a failed poll is retried after 1000 ms. Only after
// that is the failure logged and shown.
void LandingScreen::_handlePollFailure(const QString& message, int generation) {
    _cancelPollTimer();
    if (AppConstants::isBackendStarting().value()) {
        _schedulePoll(1000, generation);
        _rebuild();
        return;
    }
    const QString text = QStringLiteral("Local backend unreachable: ") + message;
    _appendLog(text);
    _showStartupFailure(text);
}

QCoro::Task<> LandingScreen::_recheck() {
    QPointer<LandingScreen> self(this);
    // The button is disabled while the poll runs, which moves the focus on; give it back.
    const bool hadFocus = _recheckButton->hasFocus();
    co_await _pollSystemStatus();
    if (!self || !hadFocus) co_return;
    // Focus goes back to Recheck if it is still visible, else to the launch button, and only if
    // that button is enabled.
    QWidget* target = _recheckButton->isVisibleTo(this) ? static_cast<QWidget*>(_recheckButton) : _launchButton;
    if (target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> LandingScreen::_triggerOllamaSetup() {
    // Refuses to start while another Ollama action is busy or a setup job already runs.
    if (_ollamaActionBusy || _setupRunning) co_return;
    QPointer<LandingScreen> self(this);
    _ollamaActionBusy = true;
    _setupError.reset();
    // Shows the setup as running before the request answers, so the progress card appears at once.
    _setupRunning = true;
    _setupStatusText = QStringLiteral("Preparing local Ollama setup...");
    _setupProgress.reset();
    _rebuild();

    ordered_json body = ordered_json::object();
    body["install_ollama"] = true;
    body["start_ollama"] = true;
    // The request asks the backend to install Ollama, start it, and pull the one model gemma3:4b.
    body["models"] = ordered_json::array({"gemma3:4b"});
    std::optional<QString> failure;
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/ollama/setup"), body, 60s);
    // 409: a job already runs; the poll shows it.
    if (!reply.object() && reply.statusCode != 409) failure = reply.failure();
    if (!self) co_return;
    // Only a real failure clears the running flag; a 409 leaves it set until the poll reports the
    // job.
    if (failure) {
        _setupRunning = false;
        _setupError = failure;
    }
    _ollamaActionBusy = false;
    _rebuild();
    // The poll picks up the state of the setup job that was just asked for.
    co_await _pollSystemStatus();
}

// Asks the backend to start Ollama. If that succeeds, it polls; an error thrown by the poll
// becomes the setup error, and the busy flag is cleared at the end either way.
QCoro::Task<> LandingScreen::_startOllama() {
    if (_ollamaActionBusy) co_return;
    QPointer<LandingScreen> self(this);
    _ollamaActionBusy = true;
    _setupError.reset();
    _rebuild();
    std::optional<QString> failure;
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/ollama/start"), std::nullopt, 60s);
    if (!reply.object()) failure = reply.failure();
    if (!self) co_return;
    if (!failure) {
        try {
            co_await _pollSystemStatus();
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self) co_return;
    }
    if (failure) _setupError = failure;
    _ollamaActionBusy = false;
    _rebuild();
}

QCoro::Task<> LandingScreen::_openSetupWizard() {
    QPointer<LandingScreen> self(this);
    // The wizard runs modally through DialogSeam and is deleted later if it still exists.
    // Afterwards a poll shows whatever the wizard changed.
    QPointer<SetupWizardDialog> dialog = new SetupWizardDialog(this);
    DialogSeam::execDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    co_await _pollSystemStatus();
}

QCoro::Task<> LandingScreen::_launchCommandCenter() {
    // _launching is set only while the folder dialog is open, so a second click during the dialog
    // does nothing.
    if (_launching) co_return;
    QPointer<LandingScreen> self(this);
    // Polling stops before launching. A cancelled dialog starts it again with one poll, unless
    // everything was already ready.
    _cancelPollTimer();
    if (_needsFolderSetup) {
        _launching = true;
        QPointer<MonitoredFolderSetupDialog> dialog =
            new MonitoredFolderSetupDialog(_incomingDir, _resolvedIncomingDir, this);
        const int result = DialogSeam::execDialog(dialog);
        if (dialog) dialog->deleteLater();
        if (!self) co_return;
        _launching = false;
        if (result != QDialog::Accepted) {
            if (!_allReady) co_await _pollSystemStatus();
            co_return;
        }
        // Once the folder is accepted it is not asked for again, and the launch goes ahead.
        _needsFolderSetup = false;
    }
    // Whoever routes replaces this screen: nothing may touch it after this line.
    Q_EMIT launchRequested();
}

void LandingScreen::_toggleTheme() {
    toggleThemeMode();
    _rebuild();
}

QString LandingScreen::_headerSubtitle() const {
    return landingHeaderSubtitle(_errorMessage.has_value(), _hasStatus, _coreReady, _allReady);
}

// Ollama needs attention only when the core is ready but not everything is, no setup is running,
// and the "ollama" row is in the warning state.
bool LandingScreen::_ollamaNeedsAttention() const {
    if (!_coreReady || _allReady || _setupRunning) return false;
    for (const auto& row : _processes) {
        if (row.id == QLatin1String("ollama")) return row.state == BackgroundProcessState::warning;
    }
    return false;
}

int LandingScreen::_readyCount() const {
    int ready = 0;
    for (const auto& row : _processes) ready += row.state == BackgroundProcessState::ready ? 1 : 0;
    return ready;
}

// ---------------------------------------------------------------------------------------
// Drawing

void LandingScreen::_buildUi() {
    // The content scrolls, and the stretches above and below the card centre it vertically when
    // there is room.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("landing_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 32);
    column->addStretch(1);
    auto* centring = new QHBoxLayout();
    column->addLayout(centring);
    column->addStretch(1);

    _card =
        new RoundedPanel([] { return DesignTokens::surface; }, [] { return DesignTokens::surfaceBorder; }, 12, content);
    _card->setObjectName(QStringLiteral("landing_card"));
    _card->setMaximumWidth(600);
    _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card takes up to 600 of the width, the rest is shared by both margins.
    centring->addStretch(1);
    centring->addWidget(_card, 1000);
    centring->addStretch(1);

    auto* layout = columnLayout(_card, 16, {24, 24, 24, 20});

    // 1. Header
    layout->addLayout(_buildHeader());

    // 2. Overall progress
    _overallProgress = new LineProgressBar(4, _card);
    _overallProgress->setObjectName(QStringLiteral("overall_progress"));
    layout->addWidget(_overallProgress);

    // 3. Process rows
    auto* rows = new QVBoxLayout();
    rows->setSpacing(0);
    // Rows are made once, in the order of _processes, with dividers between them.
    // _rebuildProcessRow relies on _rows and _processes sharing that index.
    for (int i = 0; i < _processes.size(); ++i) {
        if (i > 0) {
            rows->addWidget(new Divider(_card));
        }
        rows->addWidget(_buildProcessRow(i));
    }
    layout->addLayout(rows);

    // 4. Callouts
    _callout = _buildNotice(QStringLiteral("startup_callout"), KitIcons::kError, Ink::Error);
    layout->addWidget(_callout.panel);
    // Said plainly whenever documents leave this machine for a model server the user named.
    _remoteNotice = _buildNotice(QStringLiteral("remote_ollama_notice"), KitIcons::kWarning, Ink::Warning);
    layout->addWidget(_remoteNotice.panel);
    _ollamaCard = new JobProgressCard(QStringLiteral("ollama_progress"), 4, true, _card);
    layout->addWidget(_ollamaCard);

    // 5. Start-up output
    _logsBox = new QVBoxLayout();
    _logsBox->setSpacing(8);
    _logsBox->addWidget(_buildLogsToggle());
    layout->addLayout(_logsBox);

    // 6. Actions
    layout->addWidget(_buildActions());

    // Its text, icon and spinner are set by _rebuildActions. A click checks canLaunch again before
    // launching.
    _launchButton = kitButton(QString(), QStringLiteral("launch_command_center_button"), ButtonKind::Filled, _card);
    _launchButton->setMinimumHeight(40);
    _launchButton->setIconSize(QSize(16, 16));
    _launchSpinner = new ButtonSpinner(_launchButton, 14);
    connect(_launchButton, &QPushButton::clicked, this, [this] {
        if (canLaunch()) _launchCommandCenter();
    });
    layout->addWidget(_launchButton);

    // 7. Footer
    _footer = wrappedLabel(QString(), AppFonts::mono(11), Ink::Muted, _card);
    _footer->setObjectName(QStringLiteral("landing_footer"));
    _footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(_footer);
}

QLayout* LandingScreen::_buildHeader() {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new VellumarMark(32, _card), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = kitLabel(QStringLiteral("Vellumar AI"), AppFonts::heading(18, QFont::Medium), Ink::Primary, _card);
    title->setObjectName(QStringLiteral("landing_title"));
    _subtitle = wrappedLabel(QString(), AppFonts::body(13), Ink::Secondary, _card);
    _subtitle->setObjectName(QStringLiteral("header_subtitle"));
    titles->addWidget(title);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    _readyChip = new TintBadge(_card);
    _readyChip->setObjectName(QStringLiteral("ready_chip"));
    const QFont chipFont = AppFonts::mono(12);
    _readyChip->setFont(chipFont);
    header->addWidget(_readyChip, 0, Qt::AlignVCenter);
    auto* themeButton = new QToolButton(_card);
    themeButton->setObjectName(QStringLiteral("theme_toggle_button"));
    themeButton->setToolTip(QStringLiteral("Toggle Theme"));
    themeButton->setAccessibleName(QStringLiteral("Toggle Theme"));
    themeButton->setAutoRaise(true);
    themeButton->setIconSize(QSize(20, 20));
    themeButton->setIcon(KitIcons::themeToggle(Ink::Secondary, 20));
    themeButton->setCursor(Qt::PointingHandCursor);
    connect(themeButton, &QToolButton::clicked, this, &LandingScreen::_toggleTheme);
    header->addWidget(themeButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget* LandingScreen::_buildLogsToggle() {
    // Clicking the header shows or hides the log. The view itself is made the first time it is
    // shown.
    auto* logsHeader = new ClickableRow(_card);
    logsHeader->setObjectName(QStringLiteral("startup_output_toggle"));
    auto* logsHeaderLayout = rowLayout(logsHeader, 8, {0, 2, 0, 2});
    _logsTitle = kitLabel(QString(), AppFonts::body(12, QFont::Medium), Ink::Secondary, logsHeader);
    _logsTitle->setObjectName(QStringLiteral("startup_output_title"));
    _logsArrow = new GlyphLabel(KitIcons::kExpandMore, 18, Ink::Secondary, logsHeader);
    logsHeaderLayout->addWidget(new GlyphLabel(KitIcons::kTerminal, 16, Ink::Secondary, logsHeader));
    logsHeaderLayout->addWidget(_logsTitle);
    logsHeaderLayout->addStretch(1);
    logsHeaderLayout->addWidget(_logsArrow);
    connect(logsHeader, &ClickableRow::clicked, this, [this] {
        _showLogs = !_showLogs;
        _rebuild();
    });
    return logsHeader;
}

// The buttons above the launch button; they wrap to a second line in a narrow window.
QWidget* LandingScreen::_buildActions() {
    auto* actionsBox = new QWidget(_card);
    auto* actions = new FlowLayout(actionsBox, 8);
    _retryButton = kitButton(QStringLiteral("Retry Startup"), QStringLiteral("retry_startup_button"),
                             ButtonKind::Outlined, _card, KitIcons::kRefresh);
    connect(_retryButton, &QPushButton::clicked, this, [this] { _beginStartup(); });
    _recheckButton = kitButton(QStringLiteral("Recheck"), QStringLiteral("recheck_button"), ButtonKind::Outlined, _card,
                               KitIcons::kRefresh);
    connect(_recheckButton, &QPushButton::clicked, this, [this] { _recheck(); });
    _ollamaActionButton = kitButton(QString(), QStringLiteral("ollama_action_button"), ButtonKind::Outlined, _card);
    // The label and the action match: Start Ollama when it is installed but offline; otherwise the
    // setup request, which installs Ollama or pulls the model.
    connect(_ollamaActionButton, &QPushButton::clicked, this, [this] {
        if (_ollamaInstalled && !_ollamaOnline) {
            _startOllama();
        } else {
            _triggerOllamaSetup();
        }
    });
    auto* setupButton = kitButton(QStringLiteral("Setup Ollama"), QStringLiteral("setup_ollama_button"),
                                  ButtonKind::Outlined, _card, KitIcons::kSettings);
    connect(setupButton, &QPushButton::clicked, this, [this] { _openSetupWizard(); });
    for (QPushButton* b : {_retryButton, _recheckButton, _ollamaActionButton, setupButton}) actions->addWidget(b);
    return actionsBox;
}

void LandingScreen::_ensureLogsView() {
    // The log view is made only the first time the log is shown, and then reused.
    if (_logsView) return;
    // The terminal colour is painted by the panel behind the (transparent) view.
    _logsPanel = new RoundedPanel([] { return DesignTokens::terminalBackground; },
                                  [] { return DesignTokens::terminalBackground; }, 0, _card);
    auto* logsPanelLayout = new QVBoxLayout(_logsPanel);
    logsPanelLayout->setContentsMargins(0, 0, 0, 0);
    _logsView = new QPlainTextEdit(_logsPanel);
    _logsView->setObjectName(QStringLiteral("startup_output"));
    _logsView->setReadOnly(true);
    // Selectable with the mouse, but no tab stop: it has no focus mark.
    _logsView->setFocusPolicy(Qt::ClickFocus);
    _logsView->setFixedHeight(120);
    _logsView->setFont(AppFonts::mono(11));
    _logsView->setFrameShape(QFrame::NoFrame);
    _logsView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _logsView->document()->setDocumentMargin(8);
    _logsView->viewport()->setAutoFillBackground(false);
    logsPanelLayout->addWidget(_logsView);
    _logsBox->addWidget(_logsPanel);
}

LandingScreen::Notice LandingScreen::_buildNotice(const QString& name, char16_t glyph, Ink ink) {
    Notice notice;
    // The empty colour functions are replaced at once by _tintNotice, below.
    notice.panel = new RoundedPanel({}, {}, 10, _card);
    notice.panel->setObjectName(name);
    auto* row = rowLayout(notice.panel, 10, {14, 12, 14, 12});
    notice.icon = new GlyphLabel(glyph, 18, notice.panel);
    row->addWidget(notice.icon, 0, Qt::AlignTop);
    notice.text = wrappedLabel(QString(), AppFonts::body(13), Ink::Primary, notice.panel);
    notice.text->setObjectName(name + QStringLiteral("_text"));
    notice.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(notice.text, 1);
    _tintNotice(notice, glyph, ink);
    return notice;
}

void LandingScreen::_tintNotice(Notice& notice, char16_t glyph, Ink ink) {
    // The panel is filled with the ink at 8% opacity and bordered with it at 30%, and follows
    // theme changes because the colours are read on each call.
    notice.panel->setColors([ink] { return withAlpha(AppTheme::ink(ink), 0.08); },
                            [ink] { return withAlpha(AppTheme::ink(ink), 0.30); });
    notice.icon->setGlyph(glyph);
    notice.icon->setInk(ink);
}

QWidget* LandingScreen::_buildProcessRow(int index) {
    ProcessRowWidgets w;
    w.row = new QWidget(_card);
    w.row->setObjectName(QStringLiteral("process_row_") + _processes[index].id);
    auto* layout = rowLayout(w.row, 12, {0, 10, 0, 10});

    // The icon and the spinner share one 20×20 slot. The 16 px spinner is placed at (2,2) to
    // centre it, and _rebuildProcessRow shows one or the other.
    auto* iconSlot = new QWidget(w.row);
    iconSlot->setFixedSize(20, 20);
    w.icon = new GlyphLabel(KitIcons::kSchedule, 18, iconSlot);
    w.icon->setObjectName(QStringLiteral("process_icon"));
    w.icon->setGeometry(0, 0, 20, 20);
    w.spinner = new BusySpinner(16, iconSlot);
    w.spinner->setObjectName(QStringLiteral("process_spinner"));
    w.spinner->move(2, 2);
    layout->addWidget(iconSlot, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout();
    text->setSpacing(3);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(8);
    w.name = kitLabel(QString(), AppFonts::body(14, QFont::Medium), Ink::Primary, w.row);
    w.name->setObjectName(QStringLiteral("process_name"));
    w.technology = kitLabel(QString(), AppFonts::mono(11), Ink::Muted, w.row);
    w.technology->setObjectName(QStringLiteral("process_technology"));
    nameLine->addWidget(w.name);
    nameLine->addWidget(w.technology, 0, Qt::AlignBottom);
    nameLine->addStretch(1);
    text->addLayout(nameLine);
    w.detail = new ThemedText(QString(), AppFonts::body(12), Ink::Secondary, ThemedText::Mode::Clamp, w.row);
    w.detail->setObjectName(QStringLiteral("process_detail"));
    text->addWidget(w.detail);
    layout->addLayout(text, 1);

    w.badge = new TintBadge(w.row);
    w.badge->setObjectName(QStringLiteral("process_badge"));
    layout->addWidget(w.badge, 0, Qt::AlignTop);
    _rows.append(w);
    return w.row;
}

void LandingScreen::_rebuildProcessRow(int index) {
    const BackgroundProcessInfo& info = _processes[index];
    ProcessRowWidgets& w = _rows[index];
    const Ink ink = stateInk(info.state);
    const bool loading = info.state == BackgroundProcessState::loading;
    w.icon->setVisible(!loading);
    w.spinner->setVisible(loading);
    w.icon->setGlyph(stateIcon(info.state));
    w.icon->setInk(ink);
    w.spinner->setInk(ink);
    w.name->setText(info.name);
    w.technology->setText(info.technology);
    w.detail->setText(info.detail);
    w.detail->setInk(info.state == BackgroundProcessState::error ? Ink::Error : Ink::Secondary);
    w.badge->setText(stateBadge(info.state, info.id));
    w.badge->setTint(ink);
    w.badge->updateGeometry();
}

void LandingScreen::_rebuildCallout() {
    std::optional<QString> text;
    Ink ink = Ink::Error;
    char16_t icon = KitIcons::kError;
    QString key;
    // A start-up error takes priority over the Ollama notice. The calloutKind property records
    // which of the two is shown.
    if (_errorMessage) {
        text = *_errorMessage;
        ink = Ink::Error;
        icon = KitIcons::kError;
        key = QStringLiteral("error_callout");
    } else if (_ollamaNeedsAttention()) {
        ink = Ink::Warning;
        icon = KitIcons::kWarning;
        key = QStringLiteral("ollama_attention_callout");
        if (_setupError) {
            text = *_setupError;
        } else if (_ollamaInstalled && !_ollamaOnline) {
            text = QStringLiteral("Core services are loaded, and Ollama is installed locally. Click Start Ollama or "
                                  "Pull a local model before launching.");
        } else if (_ollamaOnline) {
            text = QStringLiteral("Core services are loaded, but no local Ollama chat model is installed yet. Pull "
                                  "gemma3:4b or configure models via Setup Ollama.");
        } else {
            text = QStringLiteral("Core services are loaded, but Ollama is not installed yet. Click Install Ollama & "
                                  "Models to set up local AI automatically, or launch the Command Center now.");
        }
    }
    _callout.panel->setVisible(text.has_value());
    if (!text) return;
    _callout.panel->setProperty("calloutKind", key);
    _tintNotice(_callout, icon, ink);
    _callout.text->setText(*text);
}

void LandingScreen::_rebuildRemoteNotice() {
    _remoteNotice.panel->setVisible(_remoteOllamaUrl.has_value());
    if (_remoteOllamaUrl) _remoteNotice.text->setText(remoteOllamaNotice(*_remoteOllamaUrl));
}

void LandingScreen::_rebuildOllamaProgressCard() {
    // The progress card shows only while a setup job runs after the core is ready but before
    // everything is, and never alongside an error.
    const bool show = !_errorMessage && _coreReady && !_allReady && _setupRunning;
    _ollamaCard->setVisible(show);
    if (!show) return;
    _ollamaCard->setProgress(_setupStatusText.isEmpty() ? QStringLiteral("Configuring local Ollama & models...")
                                                        : _setupStatusText,
                             _setupProgress, _setupCompletedBytes, _setupTotalBytes);
}

void LandingScreen::_rebuildActions() {
    const bool starting = AppConstants::isBackendStarting().value();
    _retryButton->setVisible(_errorMessage.has_value());
    _retryButton->setEnabled(!starting);
    _recheckButton->setVisible(!_errorMessage && _hasStatus);
    _recheckButton->setEnabled(!_isPolling);

    const bool attention = !_errorMessage && _ollamaNeedsAttention();
    _ollamaActionButton->setVisible(attention);
    if (_ollamaInstalled && !_ollamaOnline) {
        _ollamaActionButton->setText(QStringLiteral("Start Ollama"));
        _ollamaActionButton->setIcon(KitIcons::icon(KitIcons::kPlayArrow, Ink::Primary, 16));
    } else if (_ollamaOnline) {
        _ollamaActionButton->setText(QStringLiteral("Pull gemma3:4b"));
        _ollamaActionButton->setIcon(KitIcons::icon(KitIcons::kDownload, Ink::Primary, 16));
    } else {
        // The doubled ampersand shows as a single "&", because Qt reads a single one as a keyboard
        // shortcut marker.
        _ollamaActionButton->setText(QStringLiteral("Install Ollama && Models"));
        _ollamaActionButton->setIcon(KitIcons::icon(KitIcons::kDownload, Ink::Primary, 16));
    }
    _ollamaActionButton->setEnabled(!_ollamaActionBusy);
    _launchButton->setEnabled(canLaunch());
    // Before the first status arrives, and with no error, the launch button shows a spinner
    // instead of an icon.
    if (!_hasStatus && !_errorMessage) {
        _launchButton->setText(QStringLiteral("Loading processes..."));
        _launchButton->setLayoutDirection(Qt::LeftToRight);
        _launchSpinner->start(Ink::OnPrimary);
    } else {
        _launchSpinner->stop();
        if (_errorMessage) {
            _launchButton->setText(QStringLiteral("Startup failed"));
            _launchButton->setLayoutDirection(Qt::LeftToRight);
            _launchButton->setIcon(KitIcons::icon(KitIcons::kError, Ink::OnPrimary, 16));
        } else {
            _launchButton->setText(QStringLiteral("Launch Command Center"));
            // The arrow trails the text.
            _launchButton->setLayoutDirection(Qt::RightToLeft);
            _launchButton->setIcon(KitIcons::icon(KitIcons::kArrowForward, Ink::OnPrimary, 16));
        }
    }
}

void LandingScreen::_rebuild() {
    // Calls before _buildUi has made the card do nothing.
    if (!_card) return;
    const int total = int(_processes.size());
    const int ready = _readyCount();

    _subtitle->setText(_headerSubtitle());
    _readyChip->setText(QStringLiteral("%1 / %2 ready").arg(ready).arg(total));
    _readyChip->setTint(_errorMessage ? Ink::Error : (_allReady ? Ink::Success : Ink::Secondary));
    _readyChip->updateGeometry();

    // The bar is indeterminate until something is known. After that it shows ready/total, for
    // example 3 of 4 gives 0.75, and 0 when there are no rows.
    const bool indeterminate = ready == 0 && !_hasStatus && !_errorMessage;
    _overallProgress->setValue(indeterminate ? std::nullopt
                                             : std::optional<double>(total ? double(ready) / total : 0.0));
    _overallProgress->setInk(_errorMessage ? Ink::Error : (_allReady ? Ink::Success : Ink::Brand));

    // Only indexes that exist in both lists are redrawn, since the rows were made once from the
    // first list of processes.
    for (int i = 0; i < _processes.size() && i < _rows.size(); ++i) _rebuildProcessRow(i);

    _rebuildCallout();
    _rebuildRemoteNotice();
    _rebuildOllamaProgressCard();

    _logsTitle->setText(QStringLiteral("Startup output (%1 lines)").arg(_logs.size()));
    _logsArrow->setGlyph(_showLogs ? KitIcons::kExpandLess : KitIcons::kExpandMore);
    if (_showLogs) _ensureLogsView();
    if (_logsPanel) _logsPanel->setVisible(_showLogs);
    if (_showLogs) {
        AppTheme::setInk(_logsView, _logs.isEmpty() ? Ink::TerminalMuted : Ink::TerminalText);
        const QString text = _logs.isEmpty() ? QStringLiteral("Waiting for startup output...") : _logs.join('\n');
        // The text is replaced only when it changed, so an unchanged log does not reset the view's
        // selection.
        if (_logsView->toPlainText() != text) _logsView->setPlainText(text);
        // Anchored at the newest line.
        _logsView->verticalScrollBar()->setValue(_logsView->verticalScrollBar()->maximum());
    }

    _rebuildActions();

    // "100% local" would be untrue while documents go to a model server elsewhere.
    _footer->setText(QStringLiteral("Vellumar AI v") + _version +
                     (_remoteOllamaUrl ? QStringLiteral(" • Engine on 127.0.0.1:8000 · Ollama at ") + *_remoteOllamaUrl
                                       : QStringLiteral(" • 100% Local Loopback (127.0.0.1:8000 · localhost:11434)")));
    _card->update();
}
