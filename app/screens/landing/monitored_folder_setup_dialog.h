#pragma once

#include <QCoro/QCoroTask>
#include "widgets/ui_kit.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the inbox folder the backend watches before the Command Center first opens.
// Accepted after a successful save, rejected on "Cancel".
class MonitoredFolderSetupDialog final : public KitDialog {
    Q_OBJECT
public:
    MonitoredFolderSetupDialog(const QString& initialDir, std::optional<QString> resolvedDir,
                               QWidget* parent = nullptr);

    static constexpr const char* kDefaultDir = "./Incoming";

    // The path shown as "Resolved location": the backend's absolute form while the field
    // still names the backend's folder or the default, else the field's own text.
    static QString resolvedLocation(const QString& fieldText, const QString& initialDir,
                                    const std::optional<QString>& resolvedDir);

    QString path() const;
    std::optional<QString> error() const { return _error; }
    bool isSaving() const { return _isSaving; }

    // Cancelling (Escape included) is refused while the save is in flight.
    void reject() override;

private:
    QCoro::Task<> _browseDirectory();
    QCoro::Task<> _saveAndLaunch();
    void _useDefault();
    void _rebuild();

    QString _initialDir;
    std::optional<QString> _resolvedDir;
    bool _isSaving = false;
    bool _isBrowsing = false;
    std::optional<QString> _error;

    QLineEdit* _controller = nullptr;
    QPushButton* _browseButton = nullptr;
    QPushButton* _defaultButton = nullptr;
    QLabel* _resolvedLine = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _cancelButton = nullptr;
    QPushButton* _confirmButton = nullptr;
    ButtonSpinner* _confirmSpinner = nullptr;
};
