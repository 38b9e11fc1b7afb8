#pragma once

#include <QCoro/QCoroTask>
#include "widgets/ui_kit.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

struct ApiReply;
class QLabel;
class QPushButton;
class QScrollArea;
class PollTimer;
class QVBoxLayout;
class JobProgressCard;

// Texts of the setup wizard that follow from its state alone.
namespace SetupWizardText {
QString phaseLabel(const QString& phase, const std::optional<QString>& model);
QString backendSubtitle(bool healthy, const QString& version);
QString installationSubtitle(bool installed);
QString serviceSubtitle(bool online, bool installed, const std::optional<QString>& activeModel,
                        const std::optional<QString>& visionModel);
} // namespace SetupWizardText

// "Local Setup & Ollama Models": shows whether the backend, the Ollama installation and
// the Ollama service are up, starts the service, and runs the backend's guided setup job
// (install, start, pull a model bundle) while following its progress. Closing it leaves a
// running job to the backend.
class SetupWizardDialog final : public KitDialog {
    Q_OBJECT
public:
    explicit SetupWizardDialog(QWidget* parent = nullptr);
    ~SetupWizardDialog() override;

    struct Bundle {
        char16_t icon;
        QString label;
        QString description;
        QStringList models;
        QString initialStatusLine;
    };
    static const QList<Bundle>& bundles();

    // Read-only view of the state, for tests and previews.
    bool isLoading() const { return _isLoading; }
    bool isRunning() const { return _isRunning; }
    bool isBusy() const { return _isRunning || _isSubmitting || _isStartingService; }
    std::optional<QString> error() const { return _error; }
    std::optional<QString> statusText() const { return _statusText; }
    QString phase() const { return _phase; }
    bool isPollScheduled() const;

    // Closing stops the polling; a running job goes on in the backend.
    void done(int result) override;

    // Preview seam: a dialog that asks the backend nothing and shows `status` (and
    // `health`) as if the backend had answered them.
    static SetupWizardDialog* createForPreview(const nlohmann::ordered_json& status,
                                               const std::optional<nlohmann::ordered_json>& health,
                                               QWidget* parent = nullptr);

private:
    struct NoInspection {};
    SetupWizardDialog(NoInspection, QWidget* parent);

    struct Tile {
        RoundedPanel* panel = nullptr;
        GlyphLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
    };

    QCoro::Task<> _inspectEnvironment();
    void _applySetupStatus(const nlohmann::ordered_json& status,
                           const std::optional<nlohmann::ordered_json>& health = std::nullopt,
                           bool loadingFinished = false);
    QCoro::Task<> _pollSetupStatus();
    QCoro::Task<> _startGuidedSetup(QStringList models, QString initialStatusLine);
    QCoro::Task<> _startOllamaService();
    static QCoro::Task<ApiReply> _fetchSetupStatus();
    void _cancelPollTimer();

    void _buildUi();
    // A tile: a glyph, a title over a subtitle and, with `trailing`, that button at the right.
    QWidget* _buildTile(const QString& objectName, QPushButton* trailing, Tile& tile);
    QWidget* _buildBundleOption(int index);
    void _rebuild();

    // State
    bool _isLoading = true;
    bool _isStartingService = false;
    bool _isSubmitting = false;
    bool _isRunning = false;
    QString _phase = QStringLiteral("idle");
    std::optional<QString> _model;
    std::optional<QString> _statusText;
    std::optional<double> _progress;
    std::optional<qint64> _completedBytes;
    std::optional<qint64> _totalBytes;
    std::optional<QString> _error;
    bool _backendHealthy = false;
    QString _backendVersion = QStringLiteral("unknown");
    bool _ollamaInstalled = false;
    bool _ollamaOnline = false;
    std::optional<QString> _activeModel;
    std::optional<QString> _visionModel;
    QStringList _availableModels;
    PollTimer* _pollTimer;

    // Widgets
    QWidget* _loadingView = nullptr;
    QScrollArea* _scroll = nullptr;
    Tile _backendTile;
    Tile _installTile;
    Tile _serviceTile;
    QPushButton* _installOllamaButton = nullptr;
    QPushButton* _startOllamaButton = nullptr;
    JobProgressCard* _progressCard = nullptr;
    QLabel* _progressStatus = nullptr;
    QList<QPushButton*> _bundleButtons;
    QWidget* _modelsBox = nullptr;
    QVBoxLayout* _modelsLayout = nullptr;
    QStringList _shownModels;
    bool _modelsShownOnce = false;
    QLabel* _statusLine = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _recheckButton = nullptr;
    QPushButton* _doneButton = nullptr;
};
