#pragma once

#include "widgets/ui_kit.h"

#include <QDialog>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Sends a free-text problem report or wish to the local backend, optionally with a small
// block of diagnostic data that it shows before sending. Accepted after a successful send.
class FeedbackDialog final : public KitDialog {
    Q_OBJECT
public:
    FeedbackDialog(bool isBackendOnline, QString currentScreen, QWidget* parent = nullptr);
    ~FeedbackDialog() override;

    static constexpr const char* kAppVersion = VELLUMAR_VERSION;
    // The operating system as reported to the backend: "Windows" on Windows, else this
    // platform's own name.
    static QString osName();

    bool isBackendOnline() const { return _isBackendOnline; }
    const QString& currentScreen() const { return _currentScreen; }
    bool includeTelemetry() const { return _includeTelemetry; }
    void setIncludeTelemetry(bool on);
    bool isSubmitting() const { return _isSubmitting; }
    const std::optional<QString>& error() const { return _error; }

    // Gathered at the moment of the call.
    nlohmann::ordered_json telemetry() const;
    nlohmann::ordered_json body() const;

    QCoro::Task<> _submitFeedback();

private:
    void _redraw();

    const bool _isBackendOnline;
    const QString _currentScreen;

    QPlainTextEdit* _descriptionController = nullptr;
    bool _includeTelemetry = true;
    bool _isSubmitting = false;
    std::optional<QString> _error;

    QCheckBox* _telemetrySwitch = nullptr;
    QWidget* _preview = nullptr;
    QLabel* _previewText = nullptr;
    RoundedPanel* _errorBox = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _cancelButton = nullptr;
    QPushButton* _submitButton = nullptr;
    ButtonSpinner* _spinner = nullptr;
};
