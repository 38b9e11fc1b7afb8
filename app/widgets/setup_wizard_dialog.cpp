/*
 * Shows the state of the local backend and its model service, and drives their setup.
 * `_inspectEnvironment` asks for health and then for the setup status, and `_applySetupStatus`
 * copies the JSON answer into member fields and calls `_rebuild`, which repaints the widgets from
 * those fields. While the setup job runs, `_applySetupStatus` schedules `_pollSetupStatus` after
 * 700 ms, and each answer comes back through `_applySetupStatus` until the job stops or a request
 * fails. The bundle, install and start buttons post a request and send the answer down the same
 * path. Each coroutine checks a QPointer after every await, because the dialog may have been
 * destroyed meanwhile.
 */
#include "widgets/setup_wizard_dialog.h"

#include "services/startup_status.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/dialog_seam.h"
#include "widgets/job_progress_card.h"
#include "widgets/ui_kit.h"
#include "utils/field_text.h"
#include "utils/poll_timer.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using nlohmann::ordered_json;
using namespace std::chrono_literals;
using AppTheme::withAlpha;

namespace {
// The width the model chips are packed against: a row is full once its used width plus the next
// chip would pass 524 (532 − 8).
constexpr int kContentWidth = 532;
} // namespace

// Turns a setup phase into the progress card's heading, and any phase not listed, an empty one
// included, reads "Working". For "pulling_model" with model "m" it gives "Pulling m"; with no
// model, or an empty one, it gives "Pulling model".
QString SetupWizardText::phaseLabel(const QString& phase, const std::optional<QString>& model) {
    if (phase == QLatin1String("installing_ollama")) return QStringLiteral("Installing Ollama");
    if (phase == QLatin1String("starting_ollama")) return QStringLiteral("Starting engine");
    if (phase == QLatin1String("pulling_model")) {
        return model && !model->isEmpty() ? QStringLiteral("Pulling ") + *model : QStringLiteral("Pulling model");
    }
    if (phase == QLatin1String("completed")) return QStringLiteral("Completed");
    if (phase == QLatin1String("error")) return QStringLiteral("Error");
    return QStringLiteral("Working");
}

// The version is shown only while healthy. `_applySetupStatus` stores "unknown" when the health
// answer has no version.
QString SetupWizardText::backendSubtitle(bool healthy, const QString& version) {
    return healthy ? QStringLiteral("Online · v") + version : QStringLiteral("Offline");
}

QString SetupWizardText::installationSubtitle(bool installed) {
    return installed ? QStringLiteral("Installed locally")
                     : QStringLiteral("Not detected — install Ollama automatically below");
}

// Being online wins over being installed. An online service lists its chat and vision models, with
// "None" for either one that is missing, and `installed` is looked at only while offline.
QString SetupWizardText::serviceSubtitle(bool online, bool installed, const std::optional<QString>& activeModel,
                                         const std::optional<QString>& visionModel) {
    if (online) {
        return QStringLiteral("Online · Chat: ") + activeModel.value_or(QStringLiteral("None")) +
               QStringLiteral(" · Vision: ") + visionModel.value_or(QStringLiteral("None"));
    }
    if (installed) return QStringLiteral("Installed, not currently running");
    return QStringLiteral("Waiting for Ollama installation");
}

// A function-local static, built on the first call and shared by every dialog. Indices into it are
// baked into the bundle buttons' object names and click handlers, so its order must stay stable.
const QList<SetupWizardDialog::Bundle>& SetupWizardDialog::bundles() {
    static const QList<Bundle> list{
        {KitIcons::kBolt,
         QStringLiteral("Quick Start: gemma3:4b"),
         QStringLiteral("~3.3 GB · Structured extraction, RAG chat & scanned PDF Vision OCR (8GB+ RAM)"),
         {QStringLiteral("gemma3:4b")},
         QStringLiteral("Setting up Ollama and pulling gemma3:4b...")},
        {KitIcons::kSparkle,
         QStringLiteral("Standard Accuracy: llama3.1"),
         QStringLiteral("~4.7 GB · High-accuracy 8B JSON extraction and RAG chat"),
         {QStringLiteral("llama3.1")},
         QStringLiteral("Setting up Ollama and pulling llama3.1...")},
        {KitIcons::kLayers,
         QStringLiteral("Full Suite: llama3.1 + gemma3:4b"),
         QStringLiteral("~8.0 GB · 8B JSON extraction paired with Vision OCR fallback (16GB+ RAM)"),
         {QStringLiteral("llama3.1"), QStringLiteral("gemma3:4b")},
         QStringLiteral("Setting up Ollama and pulling llama3.1 + gemma3:4b...")},
    };
    return list;
}

// The inspection coroutine is started and not awaited, so the constructor returns with the loading
// view up while the requests are still in flight.
SetupWizardDialog::SetupWizardDialog(QWidget* parent) : SetupWizardDialog(NoInspection{}, parent) {
    _inspectEnvironment();
}

// Builds and paints the widgets from the default field values without contacting the backend.
// `_buildUi` must run before `_rebuild`, which does nothing until `_doneButton` exists.
SetupWizardDialog::SetupWizardDialog(NoInspection, QWidget* parent)
    : KitDialog(parent, "setup_wizard_dialog", QStringLiteral("Local Setup & Ollama Models"), 580),
      _pollTimer(new PollTimer(this)) {
    _buildUi();
    _rebuild();
}

// `_applySetupStatus` schedules a poll whenever the given status says a job runs, so the timer is
// cancelled straight after it. That keeps a preview static even while it shows a running job.
SetupWizardDialog* SetupWizardDialog::createForPreview(const ordered_json& status,
                                                       const std::optional<ordered_json>& health, QWidget* parent) {
    auto* dialog = new SetupWizardDialog(NoInspection{}, parent);
    dialog->_applySetupStatus(status, health, true);
    dialog->_cancelPollTimer();
    return dialog;
}

// The poll callback captures a raw `this`, so a pending poll must never outlive the dialog.
SetupWizardDialog::~SetupWizardDialog() { _cancelPollTimer(); }

// Closing stops only this dialog's polling, even when the button reads "Continue in Background".
void SetupWizardDialog::done(int result) {
    _cancelPollTimer();
    QDialog::done(result);
}

bool SetupWizardDialog::isPollScheduled() const { return _pollTimer->isScheduled(); }

void SetupWizardDialog::_cancelPollTimer() { _pollTimer->cancel(); }

// Only a 404 falls back to the models endpoint. Any other status, failures included, is returned
// as it came.
QCoro::Task<ApiReply> SetupWizardDialog::_fetchSetupStatus() {
    ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/ollama/setup/status"));
    if (reply.statusCode != 404) co_return reply;
    // An older backend: the models endpoint has the same fields and no job.
    co_return co_await ApiClient::call("GET", QStringLiteral("/api/models"));
}

// Health is asked for first, and a failed health request skips the status request entirely.
// Setting `_isLoading` and calling `_rebuild` swaps the content for the spinner until an answer
// arrives.
QCoro::Task<> SetupWizardDialog::_inspectEnvironment() {
    QPointer<SetupWizardDialog> self(this);
    _isLoading = true;
    _error.reset();
    _rebuild();
    std::optional<QString> failure;
    std::optional<ordered_json> health;
    std::optional<ordered_json> status;
    const ApiReply healthReply = co_await ApiClient::call("GET", QStringLiteral("/api/health"));
    if (!self) co_return;
    // A reply without a JSON object counts as a failure, whatever its status code.
    health = healthReply.object();
    if (!health) failure = healthReply.failure();
    if (!failure) {
        const ApiReply statusReply = co_await _fetchSetupStatus();
        if (!self) co_return;
        status = statusReply.object();
        if (!status) failure = statusReply.failure();
    }
    if (!failure) {
        // The health answer goes along, so the backend tile takes its state and version from it.
        _applySetupStatus(*status, health, true);
        co_return;
    }
    // On failure, a poll left from an earlier run is cancelled. The backend is then marked
    // unhealthy, which hides the install and start buttons and disables the bundles.
    _cancelPollTimer();
    _backendHealthy = false;
    _statusText.reset();
    _error = QStringLiteral("Local backend unreachable: ") + *failure;
    _isLoading = false;
    _rebuild();
}

// Rebuilds the view from a setup-status answer and re-arms polling while the job runs.
// `_isLoading` is cleared only when `loadingFinished` is true.
void SetupWizardDialog::_applySetupStatus(const ordered_json& status, const std::optional<ordered_json>& health,
                                          bool loadingFinished) {
    using namespace StatusJson;
    const SetupJobInfo job = parseSetupJob(status);
    // A missing phase counts as "idle", which matches no known phase, so `phaseLabel` would read
    // "Working".
    const QString phase = job.phase.isEmpty() ? QStringLiteral("idle") : job.phase;

    // Without a health answer, as on the poll and start paths, the backend is taken as healthy,
    // since it has just answered this request.
    if (health) {
        _backendHealthy = nonEmptyString(*health, "status") == QStringLiteral("ok");
        _backendVersion = nonEmptyString(*health, "version").value_or(QStringLiteral("unknown"));
    } else {
        _backendHealthy = true;
    }
    _ollamaOnline = isTrue(status, "ollama_online");
    // A status answer without "ollama_installed" takes being online as being installed.
    _ollamaInstalled =
        status.is_object() && status.contains("ollama_installed") ? isTrue(status, "ollama_installed") : _ollamaOnline;
    _activeModel = nonEmptyString(status, "active_model");
    _visionModel = nonEmptyString(status, "vision_model");
    _availableModels.clear();
    if (status.is_object() && status.contains("available_models") && status["available_models"].is_array()) {
        for (const auto& m : status["available_models"]) {
            _availableModels << FieldText::jsonText(m, QStringLiteral("null"));
        }
    }
    _isRunning = job.running;
    _phase = phase;
    _model = job.model;
    _progress = job.progress;
    _completedBytes = job.completedBytes;
    _totalBytes = job.totalBytes;
    const bool completed = phase == QLatin1String("completed");
    const QString statusText = job.statusText.trimmed();
    // A status line is taken only from a running or completed job. An idle answer leaves the
    // earlier line, such as the start-service message, in place.
    if ((job.running || completed) && !statusText.isEmpty()) _statusText = statusText;
    if (phase == QLatin1String("error")) {
        // The line of the step that failed must not stay beside its error.
        _statusText.reset();
        // The job's error text is preferred, then its status text, then a fixed message.
        _error = !job.error.isEmpty() ? job.error
                                      : (!job.statusText.isEmpty() ? job.statusText : QStringLiteral("Setup failed."));
    } else if (job.running || completed) {
        _error.reset();
    }
    if (loadingFinished) _isLoading = false;
    _rebuild();

    // Cancelling first keeps at most one poll pending. Every answer that still shows a running job
    // schedules exactly one next poll.
    _cancelPollTimer();
    if (_isRunning) _pollTimer->schedule(700, [this] { _pollSetupStatus(); });
}

// Polls the setup endpoint only, with no fallback. A failed poll stops polling and treats the job
// as stopped, so the progress card hides and the error shows.
QCoro::Task<> SetupWizardDialog::_pollSetupStatus() {
    QPointer<SetupWizardDialog> self(this);
    const ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/ollama/setup/status"));
    if (!self) co_return;
    if (const std::optional<ordered_json> answer = reply.object()) {
        _applySetupStatus(*answer);
        co_return;
    }
    const QString failure = reply.failure();
    _cancelPollTimer();
    _isRunning = false;
    _statusText.reset();
    _error = failure;
    _rebuild();
}

// The parameters are taken by value so they live in the coroutine frame past the caller's
// arguments. The guard ignores clicks while a request or a job is under way.
QCoro::Task<> SetupWizardDialog::_startGuidedSetup(QStringList models, QString initialStatusLine) {
    if (_isSubmitting || _isRunning) co_return;
    QPointer<SetupWizardDialog> self(this);
    _isSubmitting = true;
    _statusText = initialStatusLine;
    _error.reset();
    _rebuild();

    // Install and start are always requested. The plain "Install Ollama" button sends an empty
    // model list, so no model is pulled.
    ordered_json body = ordered_json::object();
    body["install_ollama"] = true;
    body["start_ollama"] = true;
    body["models"] = ordered_json::array();
    for (const QString& m : models) body["models"].push_back(m.toStdString());

    // This request is given a 60-second timeout.
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/ollama/setup"), body, 60s);
    if (!self) co_return;
    const std::optional<ordered_json> answer = reply.object();
    // A 409 means a job already runs. It is not treated as a failure: that job is followed by
    // polling instead.
    const bool alreadyRunning = reply.statusCode == 409;
    std::optional<QString> failure;
    if (!answer && !alreadyRunning) failure = reply.failure();

    if (answer) {
        _isRunning = true;
        _phase = StatusJson::nonEmptyString(*answer, "phase").value_or(QStringLiteral("installing_ollama"));
        _statusText = StatusJson::nonEmptyString(*answer, "status_text").value_or(initialStatusLine);
        _rebuild();
        // Only the first poll is awaited, and later polls go through the timer. `_isSubmitting`
        // therefore stays set until the first poll has answered.
        co_await _pollSetupStatus();
    } else if (alreadyRunning) {
        // Follow the job that already runs.
        co_await _pollSetupStatus();
    } else if (failure) {
        _statusText.reset();
        _error = failure;
    }
    // The dialog may have closed during the awaited poll, so `self` is checked again.
    if (!self) co_return;
    _isSubmitting = false;
    _rebuild();
}

// The answer to the start request is read as a setup status. Its "message" then replaces the
// status line, which shows because no job is running.
QCoro::Task<> SetupWizardDialog::_startOllamaService() {
    if (_isStartingService || _isRunning) co_return;
    QPointer<SetupWizardDialog> self(this);
    _isStartingService = true;
    _statusText = QStringLiteral("Starting local Ollama service...");
    _error.reset();
    _rebuild();
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/ollama/start"), std::nullopt, 60s);
    if (!self) co_return;
    const std::optional<ordered_json> answer = reply.object();
    if (answer) {
        _applySetupStatus(*answer);
        _statusText =
            StatusJson::nonEmptyString(*answer, "message").value_or(QStringLiteral("Started local Ollama engine."));
    } else {
        _statusText.reset();
        _error = reply.failure();
    }
    _isStartingService = false;
    _rebuild();
}

// ---------------------------------------------------------------------------------------
// Drawing

void SetupWizardDialog::_buildUi() {
    // The outer column holds the title, the spinner, the scroll area and the action row.
    auto* layout = columnLayout(this, 14, {24, 22, 24, 18});
    addTitle(layout, KitIcons::kHealthAndSafety, windowTitle());

    _loadingView = new QWidget(this);
    _loadingView->setObjectName(QStringLiteral("setup_loading"));
    _loadingView->setFixedHeight(180);
    auto* loadingLayout = new QVBoxLayout(_loadingView);
    loadingLayout->addWidget(new BusySpinner(28, _loadingView), 0, Qt::AlignCenter);
    layout->addWidget(_loadingView);

    // The sections sit on a widget inside a scroll area. Given stretch 1, the scroll area takes
    // the spare height, and `_rebuild` sizes it later.
    auto* content = new QWidget();
    _scroll = transparentScrollArea(content, this);
    _scroll->setObjectName(QStringLiteral("setup_content"));
    auto* column = columnLayout(content, 10, {0, 0, 4, 0});
    layout->addWidget(_scroll, 1);

    // 1. Status tiles
    _installOllamaButton = kitButton(QStringLiteral("Install Ollama"), QStringLiteral("install_ollama_button"),
                                     ButtonKind::Outlined, content, KitIcons::kDownload);
    // Starts a setup with no models, so only the install and start steps run.
    connect(_installOllamaButton, &QPushButton::clicked, this,
            [this] { _startGuidedSetup({}, QStringLiteral("Installing Ollama locally...")); });
    _startOllamaButton = kitButton(QStringLiteral("Start Ollama"), QStringLiteral("start_ollama_button"),
                                   ButtonKind::Outlined, content, KitIcons::kPlayArrow);
    connect(_startOllamaButton, &QPushButton::clicked, this, [this] { _startOllamaService(); });
    column->addWidget(_buildTile(QStringLiteral("backend_tile"), nullptr, _backendTile));
    column->addWidget(_buildTile(QStringLiteral("ollama_install_tile"), _installOllamaButton, _installTile));
    column->addWidget(_buildTile(QStringLiteral("ollama_service_tile"), _startOllamaButton, _serviceTile));

    // 2. Progress card
    _progressCard = new JobProgressCard(QStringLiteral("setup_progress"), 5, false, content);
    // The job's status line sits inside the progress card, under its progress display.
    _progressStatus = wrappedLabel(QString(), AppFonts::body(12), Ink::Secondary, _progressCard);
    _progressStatus->setObjectName(QStringLiteral("setup_progress_status"));
    _progressCard->column()->addWidget(_progressStatus);
    column->addWidget(_progressCard);

    // 3. Bundles
    auto* bundlesCaption =
        wrappedLabel(QStringLiteral("One-click recommended setup (installs Ollama, starts engine & pulls models)"),
                     AppFonts::body(12, QFont::Medium), Ink::Secondary, content);
    column->addSpacing(4);
    column->addWidget(bundlesCaption);
    // One option per bundle, built from its index, so the click handler looks the bundle up again
    // when it is pressed.
    for (int i = 0; i < bundles().size(); ++i) column->addWidget(_buildBundleOption(i));

    // 4. Installed models
    auto* modelsCaption =
        kitLabel(QStringLiteral("Installed local models"), AppFonts::body(12, QFont::Medium), Ink::Secondary, content);
    column->addSpacing(4);
    column->addWidget(modelsCaption);
    _modelsBox = new QWidget(content);
    _modelsBox->setObjectName(QStringLiteral("installed_models"));
    _modelsLayout = columnLayout(_modelsBox, 6);
    column->addWidget(_modelsBox);

    // 5., 6. Status and error lines
    _statusLine = wrappedLabel(QString(), AppFonts::body(13), Ink::Success, content);
    _statusLine->setObjectName(QStringLiteral("setup_status_line"));
    column->addWidget(_statusLine);
    _errorLine = wrappedLabel(QString(), AppFonts::body(13), Ink::Error, content);
    _errorLine->setObjectName(QStringLiteral("setup_error_line"));
    // The error can be selected so its text can be copied.
    _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_errorLine);
    column->addStretch(1);

    auto* actions = new QHBoxLayout();
    _recheckButton = kitButton(QStringLiteral("Recheck"), QStringLiteral("setup_recheck_button"), ButtonKind::Text,
                               this, KitIcons::kRefresh, Ink::Secondary);
    // Runs the full inspection again, health request included.
    connect(_recheckButton, &QPushButton::clicked, this, [this] { _inspectEnvironment(); });
    _doneButton = kitButton(QStringLiteral("Done"), QStringLiteral("setup_done_button"), ButtonKind::Filled, this);
    _doneButton->setDefault(true);
    _doneButton->setMinimumHeight(36);
    connect(_doneButton, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(_recheckButton);
    actions->addStretch(1);
    actions->addWidget(_doneButton);
    layout->addLayout(actions);
}

// Fills the `Tile` given by reference with its panel, icon and title pointers, so `_rebuild` can
// repaint the tile later.
QWidget* SetupWizardDialog::_buildTile(const QString& objectName, QPushButton* trailing, Tile& tile) {
    tile.panel =
        new RoundedPanel([] { return DesignTokens::surfaceRaised; }, [] { return DesignTokens::surfaceBorder; }, 10);
    tile.panel->setObjectName(objectName);
    auto* row = rowLayout(tile.panel, 12, {14, 10, 12, 10});
    tile.icon = new GlyphLabel(KitIcons::kCheckCircle, 20, tile.panel);
    row->addWidget(tile.icon, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    tile.title = kitLabel(QString(), AppFonts::body(13, QFont::Medium), Ink::Primary, tile.panel);
    tile.title->setObjectName(QStringLiteral("tile_title"));
    tile.subtitle = wrappedLabel(QString(), AppFonts::body(12), Ink::Secondary, tile.panel);
    tile.subtitle->setObjectName(QStringLiteral("tile_subtitle"));
    text->addWidget(tile.title);
    text->addWidget(tile.subtitle);
    row->addLayout(text, 1);
    if (trailing) {
        // The trailing button was created under another parent and is moved into the tile's panel.
        trailing->setParent(tile.panel);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return tile.panel;
}

QWidget* SetupWizardDialog::_buildBundleOption(int index) {
    const Bundle& bundle = bundles()[index];
    auto* install = kitButton(QStringLiteral("Install"), QStringLiteral("bundle_install_button_%1").arg(index),
                              ButtonKind::Outlined, this);
    // Captures the index rather than a reference to the bundle.
    connect(install, &QPushButton::clicked, this, [this, index] {
        const Bundle& b = bundles()[index];
        _startGuidedSetup(b.models, b.initialStatusLine);
    });
    _bundleButtons.append(install);
    Tile tile;
    // The `Tile` is local, so bundle tiles are painted once here and never by `_rebuild`. Only
    // their buttons, kept in `_bundleButtons`, change later.
    QWidget* option = _buildTile(QStringLiteral("bundle_option_%1").arg(index), install, tile);
    tile.icon->setGlyph(bundle.icon);
    tile.icon->setInk(Ink::Accent);
    tile.title->setText(bundle.label);
    tile.subtitle->setText(bundle.description);
    return option;
}

void SetupWizardDialog::_rebuild() {
    // Guards calls made before `_buildUi` has created the widgets.
    if (!_doneButton) return;
    const bool busy = isBusy();

    _loadingView->setVisible(_isLoading);
    _scroll->setVisible(!_isLoading);

    auto paintTile = [](Tile& tile, bool ok, const QString& title, const QString& subtitle) {
        tile.icon->setGlyph(ok ? KitIcons::kCheckCircle : KitIcons::kError);
        tile.icon->setInk(ok ? Ink::Success : Ink::Warning);
        tile.title->setText(title);
        tile.subtitle->setText(subtitle);
        tile.panel->update();
    };
    paintTile(_backendTile, _backendHealthy, QStringLiteral("Vellumar Engine (127.0.0.1:8000)"),
              SetupWizardText::backendSubtitle(_backendHealthy, _backendVersion));
    paintTile(_installTile, _ollamaInstalled, QStringLiteral("Ollama Installation"),
              SetupWizardText::installationSubtitle(_ollamaInstalled));
    paintTile(_serviceTile, _ollamaOnline, QStringLiteral("Local Ollama Service (localhost:11434)"),
              SetupWizardText::serviceSubtitle(_ollamaOnline, _ollamaInstalled, _activeModel, _visionModel));

    // Install is offered only when the service is missing, and Start only when it is installed but
    // offline. Both need a healthy backend.
    _installOllamaButton->setVisible(!_ollamaInstalled && _backendHealthy);
    _installOllamaButton->setEnabled(!busy);
    _startOllamaButton->setVisible(_ollamaInstalled && !_ollamaOnline && _backendHealthy);
    _startOllamaButton->setEnabled(!busy);

    _progressCard->setVisible(_isRunning);
    if (_isRunning) {
        _progressCard->setProgress(SetupWizardText::phaseLabel(_phase, _model), _progress, _completedBytes,
                                   _totalBytes);
        const QString status = _statusText.value_or(QString());
        _progressStatus->setVisible(!status.isEmpty());
        // At most two lines.
        const QFontMetrics fm(_progressStatus->font());
        // Caps the label at two lines of text, plus 2 pixels.
        _progressStatus->setMaximumHeight(fm.lineSpacing() * 2 + 2);
        _progressStatus->setText(status);
    }

    // Bundles need a healthy backend and no request or job under way.
    for (QPushButton* install : _bundleButtons) install->setEnabled(!busy && _backendHealthy);

    // The chips are rebuilt only on the first call or when the model list changed, so the 700 ms
    // polls don't recreate them each time.
    if (!_modelsShownOnce || _shownModels != _availableModels) {
        _modelsShownOnce = true;
        _shownModels = _availableModels;
        // Chip rows are nested layouts, so their widgets are deleted first. Stretch items carry no
        // widget, and deleting their null widget does nothing.
        while (QLayoutItem* item = _modelsLayout->takeAt(0)) {
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    delete inner->widget();
                    delete inner;
                }
            }
            delete item->widget();
            delete item;
        }
        if (_availableModels.isEmpty()) {
            auto* none =
                kitLabel(QStringLiteral("No local models detected yet."), AppFonts::body(12), Ink::Muted, _modelsBox);
            none->setObjectName(QStringLiteral("no_models_label"));
            _modelsLayout->addWidget(none);
        } else {
            // Chips packed into rows by width.
            QHBoxLayout* line = nullptr;
            int used = 0;
            const QFont chipFont = AppFonts::mono(12);
            const QFontMetrics fm(chipFont);
            for (const QString& model : _availableModels) {
                // The chip width is estimated as the text's advance plus 20, and each chip also
                // adds 6 of spacing. With a limit of 524 and chips 200 wide, the first gives
                // `used` 206 and the second 412. The third needs 412 + 200 = 612, which is more
                // than 524, so it starts a new row.
                const int w = fm.horizontalAdvance(model) + 20;
                if (!line || used + w > kContentWidth - 8) {
                    line = new QHBoxLayout();
                    line->setSpacing(6);
                    // The stretch is added first, and every chip is inserted just before it. The
                    // stretch stays last, so the chips sit at the row's left edge.
                    line->addStretch(1);
                    _modelsLayout->addLayout(line);
                    used = 0;
                }
                auto* chip = new TintBadge(_modelsBox);
                chip->setObjectName(QStringLiteral("model_chip"));
                chip->setFont(chipFont);
                chip->setText(model);
                chip->setTint(Ink::Secondary);
                AppTheme::setInk(chip, Ink::Primary);
                line->insertWidget(line->count() - 1, chip);
                used += w + 6;
            }
        }
    }

    // While a job runs, its status shows in the progress card instead, so the line below is
    // hidden.
    const bool showStatus = !_isRunning && _statusText && !_statusText->isEmpty();
    _statusLine->setVisible(showStatus);
    _statusLine->setText(_statusText.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));

    _recheckButton->setEnabled(!busy);
    _doneButton->setText(_isRunning ? QStringLiteral("Continue in Background") : QStringLiteral("Done"));

    // The content decides the dialog's height, up to what fits inside the main window
    // (the rest scrolls).
    if (QWidget* content = _scroll->widget()) {
        // The content is sized before its hint is read. The scroll area then asks for that height,
        // but at most 560.
        content->adjustSize();
        _scroll->setMinimumHeight(std::min(content->sizeHint().height(), 560));
        // Invalidated so that `totalMinimumSize` reflects the new minimum of the scroll area.
        layout()->invalidate();
        // Room is the host window's height less 16. With room 584 and a total minimum of 650, the
        // excess is 66, so a scroll minimum of 500 drops to 434. It never drops below 120.
        const int room = DialogSeam::hostArea(this).height() - 16;
        const int excess = layout()->totalMinimumSize().height() - room;
        if (excess > 0) _scroll->setMinimumHeight(std::max(120, _scroll->minimumHeight() - excess));
    }
}
