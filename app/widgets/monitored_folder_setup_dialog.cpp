/*
 * Runs a modal dialog in which the user picks the folder to monitor, by typing a path, using the
 * folder picker or taking the default path, then posts it to the watcher endpoint and accepts when
 * the request succeeds. Each control event only changes state (the field text, _error,
 * _isBrowsing, _isSaving) and then calls _rebuild. _rebuild reapplies every colour, enables or
 * disables the controls and refreshes the resolved-location and error lines from that state. While
 * a save is in flight, _isSaving locks the field, the buttons and Cancel, and reject() ignores
 * Escape, so the dialog closes only through the request's outcome.
 */
#include "widgets/monitored_folder_setup_dialog.h"

#include "main.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/dialog_seam.h"
#include "widgets/startup_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using nlohmann::ordered_json;
using StartupStyle::setTextColor;

// Builds the widgets top to bottom in display order. _rebuild must run last because it reads every
// widget pointer created here. resolvedDir is kept only for the resolved-location line.
MonitoredFolderSetupDialog::MonitoredFolderSetupDialog(const QString& initialDir, std::optional<QString> resolvedDir,
                                                       QWidget* parent)
    : QDialog(parent), _initialDir(initialDir), _resolvedDir(std::move(resolvedDir)) {
    setObjectName(QStringLiteral("monitored_folder_setup_dialog"));
    setWindowTitle(QStringLiteral("Choose Folder to Monitor"));
    setModal(true);
    setFixedWidth(540);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    _titleIcon = new GlyphLabel(StartupIcons::kFolderOpen, 22, this);
    _title = new QLabel(QStringLiteral("Choose Folder to Monitor"), this);
    _title->setObjectName(QStringLiteral("dialog_title"));
    _title->setFont(AppFonts::heading(18, QFont::Medium));
    titleRow->addWidget(_titleIcon);
    titleRow->addWidget(_title, 1);
    layout->addLayout(titleRow);

    // 1. What the folder is for
    _infoBox = new RoundedPanel([] { return DesignTokens::surfaceRaised; }, [] { return DesignTokens::surfaceBorder; },
                                10, this);
    auto* info = new QVBoxLayout(_infoBox);
    info->setContentsMargins(14, 12, 14, 12);
    info->setSpacing(6);
    _infoText = new QLabel(QStringLiteral("Pick the inbox folder where you drop or save incoming PDFs (leases, "
                                          "invoices, receipts, or scans)."),
                           _infoBox);
    _infoText->setWordWrap(true);
    _infoText->setFont(AppFonts::body(13));
    _infoSmall = new QLabel(
        QStringLiteral("Vellumar AI watches this folder locally, extracts structured metadata with Ollama, copies "
                       "verified files into Organized_Archives, and routes low-confidence files (< 75%) to Manual "
                       "Review without deleting originals until SHA-256 verification succeeds."),
        _infoBox);
    _infoSmall->setWordWrap(true);
    _infoSmall->setFont(AppFonts::body(12));
    info->addWidget(_infoText);
    info->addWidget(_infoSmall);
    layout->addWidget(_infoBox);

    // 2. The path field
    auto* fieldBox = new QVBoxLayout();
    fieldBox->setSpacing(6);
    _fieldLabel = new QLabel(QStringLiteral("Monitored folder path"), this);
    _fieldLabel->setFont(AppFonts::body(13));
    fieldBox->addWidget(_fieldLabel);
    _controller = new QLineEdit(this);
    _controller->setObjectName(QStringLiteral("monitored_folder_path_field"));
    _controller->setFont(AppFonts::mono(13));
    _controller->setPlaceholderText(QString::fromLatin1(kDefaultDir));
    _controller->setAccessibleName(QStringLiteral("Monitored folder path"));
    _controller->setMinimumHeight(38);
    _controller->setTextMargins(4, 0, 4, 0);
    // A blank or whitespace-only initial folder falls back to the default path, so the field never
    // starts empty. setText runs before the textChanged connection below, so _rebuild is not
    // called while later widgets are still null.
    const QString start = initialDir.trimmed();
    _controller->setText(start.isEmpty() ? QString::fromLatin1(kDefaultDir) : start);
    // The leading action starts with an empty icon; _rebuild gives it the folder glyph in the
    // current theme colour.
    _fieldIcon = _controller->addAction(QIcon(), QLineEdit::LeadingPosition);
    // textEdited fires only for typing, so a stale error is cleared when the user changes the path
    // but not when browse or the default button set the text; those paths manage _error
    // themselves. textChanged also fires for setText, which keeps the resolved line current either
    // way.
    connect(_controller, &QLineEdit::textEdited, this, [this] {
        _error.reset();
        _rebuild();
    });
    connect(_controller, &QLineEdit::textChanged, this, [this] { _rebuild(); });
    // Pressing Return in the field submits exactly like the confirm button.
    connect(_controller, &QLineEdit::returnPressed, this, [this] { _saveAndLaunch(); });
    fieldBox->addWidget(_controller);
    layout->addLayout(fieldBox);

    // 3. Browse and default
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    _browseButton = new QPushButton(QStringLiteral("Browse Folder"), this);
    _browseButton->setObjectName(QStringLiteral("browse_folder_button"));
    connect(_browseButton, &QPushButton::clicked, this, [this] { _browseDirectory(); });
    _defaultButton = new QPushButton(QStringLiteral("Use Default (./Incoming)"), this);
    _defaultButton->setObjectName(QStringLiteral("use_default_folder_button"));
    connect(_defaultButton, &QPushButton::clicked, this, &MonitoredFolderSetupDialog::_useDefault);
    buttons->addWidget(_browseButton);
    buttons->addWidget(_defaultButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // 4. Resolved location, 5. error
    _resolvedLine = new QLabel(this);
    _resolvedLine->setObjectName(QStringLiteral("resolved_location_line"));
    _resolvedLine->setFont(AppFonts::mono(11));
    _resolvedLine->setWordWrap(true);
    _resolvedLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_resolvedLine);
    _errorLine = new QLabel(this);
    _errorLine->setObjectName(QStringLiteral("monitored_folder_error"));
    _errorLine->setFont(AppFonts::body(12));
    _errorLine->setWordWrap(true);
    layout->addWidget(_errorLine);

    layout->addSpacing(4);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    _cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    _cancelButton->setObjectName(QStringLiteral("cancel_monitored_folder_button"));
    connect(_cancelButton, &QPushButton::clicked, this, &MonitoredFolderSetupDialog::reject);
    // The doubled ampersand is shown as one "&" instead of marking a mnemonic.
    _confirmButton = new QPushButton(QStringLiteral("Save && Launch Command Center"), this);
    _confirmButton->setObjectName(QStringLiteral("confirm_monitored_folder_button"));
    _confirmButton->setDefault(true);
    _confirmButton->setMinimumHeight(36);
    // The spinner is drawn on the confirm button and is started and stopped only by _rebuild.
    _confirmSpinner = new ButtonSpinner(_confirmButton, 14);
    connect(_confirmButton, &QPushButton::clicked, this, [this] { _saveAndLaunch(); });
    actions->addWidget(_cancelButton);
    actions->addWidget(_confirmButton);
    layout->addLayout(actions);

    // Theme changes rerun _rebuild, which is why all colours are applied there and not once here.
    connect(&themeModeNotifier(), &ObservableBase::changed, this, &MonitoredFolderSetupDialog::_rebuild);
    _rebuild();
}

// Shows resolvedDir only while the trimmed field text equals the trimmed initial folder or the
// default path; any other text is returned trimmed as typed. Example: initialDir " inbox ",
// resolvedDir "/srv/inbox" and field "inbox" give "/srv/inbox", while field "/tmp/pdfs" gives
// "/tmp/pdfs". A missing or empty resolvedDir always yields the trimmed text.
QString MonitoredFolderSetupDialog::resolvedLocation(const QString& fieldText, const QString& initialDir,
                                                     const std::optional<QString>& resolvedDir) {
    const QString t = fieldText.trimmed();
    const bool hasResolved = resolvedDir && !resolvedDir->isEmpty();
    if (hasResolved && (t == initialDir.trimmed() || t == QLatin1String(kDefaultDir))) return *resolvedDir;
    return t;
}

// Returns the untrimmed field text; _saveAndLaunch trims before sending.
QString MonitoredFolderSetupDialog::path() const { return _controller->text(); }

// Cancel and Escape land here. During a save they are ignored, so the dialog cannot disappear
// while its request is pending.
void MonitoredFolderSetupDialog::reject() {
    if (_isSaving) return;
    QDialog::reject();
}

// Programmatic setText triggers textChanged but not textEdited, so the old error is cleared here
// explicitly.
void MonitoredFolderSetupDialog::_useDefault() {
    _controller->setText(QString::fromLatin1(kDefaultDir));
    _error.reset();
    _rebuild();
}

// Browsing is refused during a save and while a picker is already open. _isBrowsing disables the
// browse button through _rebuild for the duration.
QCoro::Task<> MonitoredFolderSetupDialog::_browseDirectory() {
    if (_isSaving || _isBrowsing) co_return;
    QPointer<MonitoredFolderSetupDialog> self(this);
    _isBrowsing = true;
    _error.reset();
    _rebuild();
    std::optional<QString> failure;
    QString chosen;
    try {
        // The native folder picker: no title, no start folder.
        chosen = DialogSeam::getExistingDirectory(this, QString());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // If the dialog was destroyed while the picker was open, the task ends without touching any
    // member.
    if (!self) co_return;
    if (failure) {
        _error = QStringLiteral("Unable to open folder picker: ") + *failure;
    } else if (!chosen.trimmed().isEmpty()) {
        _controller->setText(chosen.trimmed());
    }
    // Cleared on every path that reaches here, including a failed picker, so browsing can be tried
    // again.
    _isBrowsing = false;
    _rebuild();
}

// Sends the trimmed path as {"incoming_dir": path}. An empty path only shows an error and sends
// nothing.
QCoro::Task<> MonitoredFolderSetupDialog::_saveAndLaunch() {
    if (_isSaving) co_return;
    const QString path = _controller->text().trimmed();
    if (path.isEmpty()) {
        _error = QStringLiteral("Please choose or enter a folder path to monitor.");
        _rebuild();
        co_return;
    }
    QPointer<MonitoredFolderSetupDialog> self(this);
    _isSaving = true;
    _error.reset();
    _rebuild();
    ordered_json body = ordered_json::object();
    body["incoming_dir"] = path.toStdString();
    std::optional<QString> failure;
    // Each of the three exception kinds becomes the error line's text. Anything not derived from
    // std::exception propagates out of the task.
    try {
        co_await ApiClient::postJson(QStringLiteral("/api/watcher/directory"), body);
    } catch (const ApiException& e) {
        failure = e.message;
    } catch (const TransportError& e) {
        failure = e.message;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Same guard as in _browseDirectory: nothing is touched after the dialog is gone.
    if (!self) co_return;
    if (!failure) {
        // The busy state stays until the dialog is gone.
        accept();
        co_return;
    }
    // On failure the controls unlock, and the message replaces any earlier error.
    _isSaving = false;
    _error = failure;
    _rebuild();
}

// Reads only the current state and design tokens, so it can run after every change and on each
// theme switch with the same result for the same state.
void MonitoredFolderSetupDialog::_rebuild() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesignTokens::surface);
    setPalette(pal);
    setAutoFillBackground(true);

    _titleIcon->setColor(DesignTokens::primaryInk);
    setTextColor(_title, DesignTokens::textPrimary);
    setTextColor(_infoText, DesignTokens::textPrimary);
    setTextColor(_infoSmall, DesignTokens::textSecondary);
    setTextColor(_fieldLabel, DesignTokens::textSecondary);

    QPalette field = _controller->palette();
    field.setColor(QPalette::Base, DesignTokens::surfaceRaised);
    field.setColor(QPalette::Text, DesignTokens::textPrimary);
    field.setColor(QPalette::PlaceholderText, DesignTokens::textMuted);
    _controller->setPalette(field);
    // The field is disabled only while saving; browsing leaves it editable.
    _controller->setEnabled(!_isSaving);
    _fieldIcon->setIcon(StartupIcons::icon(StartupIcons::kFolder, DesignTokens::textSecondary, 18));

    AppTheme::setButtonKind(_browseButton, ButtonKind::Outlined);
    _browseButton->setIcon(StartupIcons::icon(StartupIcons::kFolderOpen, DesignTokens::textPrimary, 16));
    _browseButton->setEnabled(!_isSaving && !_isBrowsing);
    AppTheme::setButtonKind(_defaultButton, ButtonKind::Outlined);
    _defaultButton->setEnabled(!_isSaving);

    const QString resolved = resolvedLocation(_controller->text(), _initialDir, _resolvedDir);
    // The line hides when the resolved text is empty, which happens only for a blank field.
    _resolvedLine->setVisible(!resolved.isEmpty());
    _resolvedLine->setText(QStringLiteral("Resolved location: ") + resolved);
    setTextColor(_resolvedLine, DesignTokens::textMuted);

    // _error drives both the visibility and the text; a reset optional means the line is hidden.
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    setTextColor(_errorLine, DesignTokens::error);

    AppTheme::setButtonKind(_cancelButton, ButtonKind::Text);
    _cancelButton->setEnabled(!_isSaving);
    AppTheme::setButtonKind(_confirmButton, ButtonKind::Filled);
    _confirmButton->setEnabled(!_isSaving);
    // The check icon is set only in the idle branch; while saving, the button shows the spinner
    // and the progress text.
    if (_isSaving) {
        _confirmButton->setText(QStringLiteral("Saving folder..."));
        _confirmSpinner->start(QColor(Qt::white));
    } else {
        _confirmSpinner->stop();
        _confirmButton->setText(QStringLiteral("Save && Launch Command Center"));
        _confirmButton->setIcon(StartupIcons::icon(StartupIcons::kCheck, QColor(Qt::white), 16));
    }
}
