/*
 * Lets the user pick the folder the backend watches, shows where the typed path will resolve, and
 * saves it by posting it to the watcher API. The constructor builds the widgets once and wires
 * typing, Browse, Use Default, Enter and confirm to handlers. Each handler changes `_isSaving`,
 * `_isBrowsing` or `_error` and then calls `_rebuild`, which refreshes enabled states, texts, the
 * spinner and the height from those fields. Browsing and saving guard with a QPointer because the
 * dialog may be gone by the time they resume. A successful save accepts the dialog; a failed one
 * shows the reply's failure and unlocks the controls.
 */
#include "screens/landing/monitored_folder_setup_dialog.h"

#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/dialog_seam.h"
#include "widgets/ui_kit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

MonitoredFolderSetupDialog::MonitoredFolderSetupDialog(const QString& initialDir, std::optional<QString> resolvedDir,
                                                       QWidget* parent)
    : KitDialog(parent, "monitored_folder_setup_dialog", QStringLiteral("Choose Folder to Monitor"), 540),
      _initialDir(initialDir), _resolvedDir(std::move(resolvedDir)) {
    auto* layout = columnLayout(this, 14, {24, 22, 24, 20});
    addTitle(layout, KitIcons::kFolderOpen, windowTitle());

    // 1. What the folder is for
    auto* infoBox = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                     [] { return DesignTokens::surfaceBorder; }, 10, this);
    auto* info = columnLayout(infoBox, 6, {14, 12, 14, 12});
    auto* infoText = wrappedLabel(QStringLiteral("Pick the inbox folder where you drop or save incoming PDFs (leases, "
                                                 "invoices, receipts, or scans)."),
                                  AppFonts::body(13), Ink::Primary, infoBox);
    auto* infoSmall = wrappedLabel(
        QStringLiteral("Vellumar AI watches this folder locally, extracts structured metadata with Ollama, copies "
                       "verified files into Organized_Archives, and routes low-confidence files (< 75%) to Manual "
                       "Review without deleting originals until SHA-256 verification succeeds."),
        AppFonts::body(12), Ink::Secondary, infoBox);
    info->addWidget(infoText);
    info->addWidget(infoSmall);
    layout->addWidget(infoBox);

    // 2. The path field
    auto* fieldBox = new QVBoxLayout();
    fieldBox->setSpacing(6);
    fieldBox->addWidget(kitLabel(QStringLiteral("Monitored folder path"), AppFonts::body(13), Ink::Secondary, this));
    _controller = new QLineEdit(this);
    _controller->setObjectName(QStringLiteral("monitored_folder_path_field"));
    _controller->setFont(AppFonts::mono(13));
    _controller->setPlaceholderText(QString::fromLatin1(kDefaultDir));
    _controller->setAccessibleName(QStringLiteral("Monitored folder path"));
    _controller->setMinimumHeight(38);
    _controller->setTextMargins(4, 0, 4, 0);
    const QString start = initialDir.trimmed();
    // A blank initial folder falls back to the default path, so the field never opens empty.
    _controller->setText(start.isEmpty() ? QString::fromLatin1(kDefaultDir) : start);
    _controller->addAction(KitIcons::icon(KitIcons::kFolder, Ink::Secondary, 18), QLineEdit::LeadingPosition);
    // textEdited fires only for the user's typing, so only typing clears a stale error.
    // textChanged also fires for programmatic setText (Browse, Use Default), which keeps the
    // resolved line current.
    connect(_controller, &QLineEdit::textEdited, this, [this] {
        _error.reset();
        _rebuild();
    });
    connect(_controller, &QLineEdit::textChanged, this, [this] { _rebuild(); });
    // Enter in the field saves exactly as the confirm button does, including the blank-path check.
    connect(_controller, &QLineEdit::returnPressed, this, [this] { _saveAndLaunch(); });
    fieldBox->addWidget(_controller);
    layout->addLayout(fieldBox);

    // 3. Browse and default
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    _browseButton = kitButton(QStringLiteral("Browse Folder"), QStringLiteral("browse_folder_button"),
                              ButtonKind::Outlined, this, KitIcons::kFolderOpen);
    connect(_browseButton, &QPushButton::clicked, this, [this] { _browseDirectory(); });
    _defaultButton = kitButton(QStringLiteral("Use Default (./Incoming)"), QStringLiteral("use_default_folder_button"),
                               ButtonKind::Outlined, this);
    connect(_defaultButton, &QPushButton::clicked, this, &MonitoredFolderSetupDialog::_useDefault);
    buttons->addWidget(_browseButton);
    buttons->addWidget(_defaultButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // 4. Resolved location, 5. error
    _resolvedLine = wrappedLabel(QString(), AppFonts::mono(11), Ink::Muted, this);
    _resolvedLine->setObjectName(QStringLiteral("resolved_location_line"));
    _resolvedLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_resolvedLine);
    _errorLine = wrappedLabel(QString(), AppFonts::body(12), Ink::Error, this);
    _errorLine->setObjectName(QStringLiteral("monitored_folder_error"));
    layout->addWidget(_errorLine);

    layout->addSpacing(4);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    _cancelButton =
        kitButton(QStringLiteral("Cancel"), QStringLiteral("cancel_monitored_folder_button"), ButtonKind::Text, this);
    connect(_cancelButton, &QPushButton::clicked, this, &MonitoredFolderSetupDialog::reject);
    _confirmButton = kitButton(QStringLiteral("Save && Launch Command Center"),
                               QStringLiteral("confirm_monitored_folder_button"), ButtonKind::Filled, this);
    _confirmButton->setDefault(true);
    _confirmButton->setMinimumHeight(36);
    // The spinner lives on the confirm button and is started or stopped only by `_rebuild`,
    // following `_isSaving`.
    _confirmSpinner = new ButtonSpinner(_confirmButton, 14);
    connect(_confirmButton, &QPushButton::clicked, this, [this] { _saveAndLaunch(); });
    actions->addWidget(_cancelButton);
    actions->addWidget(_confirmButton);
    layout->addLayout(actions);

    _rebuild();
}

// While the field still names the folder the dialog opened with, or the default, the backend's
// resolved path is shown instead. Any other text is shown trimmed, as typed. For example, with
// initialDir "inbox" and resolvedDir "/srv/app/inbox", the text "inbox " yields "/srv/app/inbox"
// and "other" yields "other". An empty or missing resolvedDir always yields the trimmed text,
// which may be empty.
QString MonitoredFolderSetupDialog::resolvedLocation(const QString& fieldText, const QString& initialDir,
                                                     const std::optional<QString>& resolvedDir) {
    const QString t = fieldText.trimmed();
    const bool hasResolved = resolvedDir && !resolvedDir->isEmpty();
    if (hasResolved && (t == initialDir.trimmed() || t == QLatin1String(kDefaultDir))) return *resolvedDir;
    return t;
}

// Returns the raw field text, untrimmed; `_saveAndLaunch` trims its own copy before sending it.
QString MonitoredFolderSetupDialog::path() const { return _controller->text(); }

// Cancel, Escape and closing the window are ignored while a save is in flight, so the dialog stays
// until the request settles.
void MonitoredFolderSetupDialog::reject() {
    if (_isSaving) return;
    QDialog::reject();
}

void MonitoredFolderSetupDialog::_useDefault() {
    _controller->setText(QString::fromLatin1(kDefaultDir));
    _error.reset();
    _rebuild();
}

QCoro::Task<> MonitoredFolderSetupDialog::_browseDirectory() {
    // A second Browse click, or one during a save, does nothing, so only one picker is open at a
    // time.
    if (_isSaving || _isBrowsing) co_return;
    QPointer<MonitoredFolderSetupDialog> self(this);
    _isBrowsing = true;
    _error.reset();
    _rebuild();
    std::optional<QString> failure;
    QString chosen;
    try {
        // The native folder picker, starting in the folder the field names when it exists.
        const QString typed = resolvedLocation(_controller->text(), _initialDir, _resolvedDir);
        // The picker starts in the typed folder only if it exists. A relative path is made
        // absolute against the process's working directory; otherwise the picker gets an empty
        // start and uses its own default.
        const QString start = !typed.isEmpty() && QDir(typed).exists() ? QDir(typed).absolutePath() : QString();
        chosen = DialogSeam::getExistingDirectory(this, QString(), start);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The dialog may have been destroyed while the picker was open; then nothing here may touch
    // its members.
    if (!self) co_return;
    if (failure) {
        _error = QStringLiteral("Unable to open folder picker: ") + *failure;
    } else if (!chosen.trimmed().isEmpty()) {
        _controller->setText(chosen.trimmed());
    }
    // Browse is re-enabled on every path that reaches here: a failure, a choice or a cancel.
    _isBrowsing = false;
    _rebuild();
}

QCoro::Task<> MonitoredFolderSetupDialog::_saveAndLaunch() {
    // Repeated Enter presses or clicks while the request is pending start no second request.
    if (_isSaving) co_return;
    const QString path = _controller->text().trimmed();
    // A blank path is refused locally and no request is sent.
    if (path.isEmpty()) {
        _error = QStringLiteral("Please choose or enter a folder path to monitor.");
        _rebuild();
        co_return;
    }
    QPointer<MonitoredFolderSetupDialog> self(this);
    _isSaving = true;
    _error.reset();
    _rebuild();
    // The body is a single key, for example {"incoming_dir": "/srv/inbox"}, with a 60-second
    // timeout on the call.
    ordered_json body = ordered_json::object();
    body["incoming_dir"] = path.toStdString();
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/directory"), body, 60s);
    if (!self) co_return;
    // Any reply that carries a JSON object counts as success. Anything else falls through and
    // shows `reply.failure()`.
    if (reply.object()) {
        // The busy state stays until the dialog is gone.
        accept();
        co_return;
    }
    _isSaving = false;
    _error = reply.failure();
    _rebuild();
}

void MonitoredFolderSetupDialog::_rebuild() {
    // Editing is locked while saving. Browse is also locked while its picker is open, so it cannot
    // be reopened.
    _controller->setEnabled(!_isSaving);
    _browseButton->setEnabled(!_isSaving && !_isBrowsing);
    _defaultButton->setEnabled(!_isSaving);

    const QString resolved = resolvedLocation(_controller->text(), _initialDir, _resolvedDir);
    // The resolved line is hidden when the field is blank, since there is nothing to resolve.
    _resolvedLine->setVisible(!resolved.isEmpty());
    _resolvedLine->setText(QStringLiteral("Resolved location: ") + resolved);

    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));

    _cancelButton->setEnabled(!_isSaving);
    _confirmButton->setEnabled(!_isSaving);
    // While saving, the confirm button shows a progress label and spinner. Otherwise it shows its
    // normal label, and the spinner stops with the check icon.
    if (_isSaving) {
        _confirmButton->setText(QStringLiteral("Saving folder..."));
        _confirmSpinner->start(Ink::OnPrimary);
    } else {
        _confirmButton->setText(QStringLiteral("Save && Launch Command Center"));
        _confirmSpinner->stop(KitIcons::icon(KitIcons::kCheck, Ink::OnPrimary, 16));
    }
    // Lines shown or hidden change the height the wrapped texts need: grow with them,
    // never cutting the description.
    if (isVisible()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (needed > height()) resize(width(), needed);
    }
}
