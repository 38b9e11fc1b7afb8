/*
 * Builds a modal form with a free-text report, a telemetry switch with a live preview, an error
 * panel and Cancel/Submit buttons, all laid out once in the constructor. The state lives in
 * _includeTelemetry, _isSubmitting and _error. Every handler changes that state and then calls
 * _redraw, the only place that maps it onto visibility, text and enabled flags. Submitting checks
 * the text and the backend flag, posts body() to the feedback endpoint, and either accepts the
 * dialog or shows the error.
 */
#include "shell/feedback_dialog.h"

#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/ui_kit.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

FeedbackDialog::FeedbackDialog(bool isBackendOnline, QString currentScreen, QWidget* parent)
    : KitDialog(parent, "feedback_dialog", QStringLiteral("Submit Diagnostic Feedback"), 500),
      _isBackendOnline(isBackendOnline), _currentScreen(std::move(currentScreen)) {
    auto* column = columnLayout(this, 0, {24, 24, 24, 20});

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    auto* heading = kitLabel(windowTitle(), AppFonts::heading(18), Ink::Primary, this);
    heading->setObjectName(QStringLiteral("feedback_title"));
    titleRow->addWidget(kitLabel(KitIcons::glyph(KitIcons::kReport), AppFonts::icons(22), Ink::Accent, this));
    titleRow->addWidget(heading, 1);
    column->addLayout(titleRow);
    column->addSpacing(16);

    auto* intro = wrappedLabel(QStringLiteral("Describe any issues, bugs, or feature requests below."),
                               AppFonts::body(13), Ink::Secondary, this);
    column->addWidget(intro);
    column->addSpacing(12);

    _descriptionController = new QPlainTextEdit(this);
    _descriptionController->setObjectName(QStringLiteral("feedback_description"));
    _descriptionController->setPlaceholderText(QStringLiteral("Describe the issue or suggestion"));
    _descriptionController->setFont(AppFonts::body(13));
    // Tab moves focus on to the telemetry switch instead of inserting a tab character into the
    // report.
    _descriptionController->setTabChangesFocus(true);
    {
        // Four lines high, plus the field's inner margin.
        const QFontMetrics fm(_descriptionController->font());
        // With a line spacing of 17 px this gives 17 * 4 + 20 + 2 = 90 px. The height stays fixed
        // however much is typed, so longer reports scroll.
        _descriptionController->setFixedHeight(fm.lineSpacing() * 4 + 2 * 10 + 2);
    }
    column->addWidget(_descriptionController);
    column->addSpacing(16);

    _telemetrySwitch = new QCheckBox(QStringLiteral("Include system diagnostic telemetry"), this);
    _telemetrySwitch->setObjectName(QStringLiteral("include_telemetry"));
    _telemetrySwitch->setFont(AppFonts::body(13, QFont::Medium));
    AppTheme::setInk(_telemetrySwitch, Ink::Primary);
    // Checked to match _includeTelemetry's initial true. Since this comes before the connect
    // below, no setIncludeTelemetry call is made during construction.
    _telemetrySwitch->setChecked(true);
    connect(_telemetrySwitch, &QCheckBox::toggled, this, &FeedbackDialog::setIncludeTelemetry);
    column->addWidget(_telemetrySwitch);
    auto* telemetrySubtitle =
        wrappedLabel(QStringLiteral("Captures application state and OS environment to speed up debugging."),
                     AppFonts::body(12), Ink::Muted, this);
    // The left margin is the switch's icon width plus 8 px, which shifts the subtitle right of the
    // switch's leading edge.
    telemetrySubtitle->setContentsMargins(_telemetrySwitch->iconSize().width() + 8, 2, 0, 0);
    column->addWidget(telemetrySubtitle);

    // _preview wraps both the heading and the box, so _redraw can hide the whole preview with one
    // setVisible.
    _preview = new QWidget(this);
    auto* previewColumn = columnLayout(_preview, 8, {0, 16, 0, 0});
    previewColumn->addWidget(
        kitLabel(QStringLiteral("Telemetry preview"), AppFonts::body(12, QFont::Medium), Ink::Secondary, _preview));
    auto* previewBox = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                        [] { return DesignTokens::surfaceBorder; }, 8, _preview);
    auto* previewBoxLayout = new QVBoxLayout(previewBox);
    previewBoxLayout->setContentsMargins(12, 10, 12, 10);
    _previewText = kitLabel(QString(), AppFonts::mono(12), Ink::Primary, previewBox);
    _previewText->setObjectName(QStringLiteral("telemetry_preview"));
    _previewText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewBoxLayout->addWidget(_previewText);
    previewColumn->addWidget(previewBox);
    column->addWidget(_preview);

    _errorBox = new RoundedPanel([] { return AppTheme::withAlpha(DesignTokens::error, 0.12); },
                                 [] { return AppTheme::withAlpha(DesignTokens::error, 0.30); }, 8, this);
    _errorBox->setObjectName(QStringLiteral("feedback_error"));
    auto* errorRow = rowLayout(_errorBox, 8, {12, 10, 12, 10});
    auto* errorIcon = kitLabel(KitIcons::glyph(KitIcons::kErrorOutline), AppFonts::icons(18), Ink::Error, _errorBox);
    _errorText = wrappedLabel(QString(), AppFonts::body(13), Ink::Error, _errorBox);
    _errorText->setObjectName(QStringLiteral("feedback_error_text"));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    errorRow->addWidget(_errorText, 1);
    column->addSpacing(16);
    column->addWidget(_errorBox);

    column->addSpacing(20);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    _cancelButton =
        kitButton(QStringLiteral("Cancel"), QStringLiteral("cancel_feedback_button"), ButtonKind::Text, this);
    _submitButton = kitButton(QStringLiteral("Submit Feedback"), QStringLiteral("submit_feedback_button"),
                              ButtonKind::Filled, this);
    // As the default button, Submit is triggered by Enter when focus is outside the multi-line
    // field.
    _submitButton->setDefault(true);
    _spinner = new ButtonSpinner(_submitButton, 14);
    actions->addWidget(_cancelButton);
    actions->addWidget(_submitButton);
    column->addLayout(actions);

    connect(_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The returned task is dropped. The coroutine runs synchronously up to its first co_await, so
    // validation errors appear before this handler returns.
    connect(_submitButton, &QPushButton::clicked, this, [this] { _submitFeedback(); });

    // Applies the initial state: preview shown with its first timestamp, error panel hidden,
    // controls enabled.
    _redraw();
}

FeedbackDialog::~FeedbackDialog() = default;

// The name is chosen at compile time for Windows, Linux and macOS. Other systems fall back to the
// kernel type read at run time.
QString FeedbackDialog::osName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QSysInfo::kernelType();
#endif
}

void FeedbackDialog::setIncludeTelemetry(bool on) {
    // Returning on an unchanged value also ends re-entry. setChecked below emits toggled, which
    // calls back here with the value already stored.
    if (_includeTelemetry == on) return;
    _includeTelemetry = on;
    if (_telemetrySwitch->isChecked() != on) _telemetrySwitch->setChecked(on);
    _redraw();
}

// Each call reads the clock anew. ordered_json keeps the keys in insertion order in the sent JSON.
nlohmann::ordered_json FeedbackDialog::telemetry() const {
    nlohmann::ordered_json t = nlohmann::ordered_json::object();
    // Local time to the millisecond, with a literal T between date and time and no zone offset.
    t["timestamp"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toStdString();
    t["app_version"] = kAppVersion;
    t["screen_route"] = _currentScreen.toStdString();
    t["os_platform"] = osName().toStdString();
    // Reflects the flag passed to the constructor, not a fresh check.
    t["backend_status"] = _isBackendOnline ? "online" : "offline";
    return t;
}

nlohmann::ordered_json FeedbackDialog::body() const {
    nlohmann::ordered_json b = nlohmann::ordered_json::object();
    // Trimmed the same way as the emptiness check in _submitFeedback.
    b["text"] = _descriptionController->toPlainText().trimmed().toStdString();
    b["os"] = osName().toStdString();
    b["route"] = _currentScreen.toStdString();
    // With telemetry off the key is still sent, holding an empty object.
    b["telemetry"] = _includeTelemetry ? telemetry() : nlohmann::ordered_json::object();
    return b;
}

QCoro::Task<> FeedbackDialog::_submitFeedback() {
    // Taken before the first await. The dialog may be deleted while the request is pending, and
    // self turns null in that case.
    QPointer self(this);
    // A repeat call while a request is pending does nothing; the Submit button is also disabled
    // then.
    if (_isSubmitting) co_return;
    // Checked before the backend flag. So whitespace-only text on an offline backend reports the
    // empty description, not the offline engine.
    if (_descriptionController->toPlainText().trimmed().isEmpty()) {
        _error = QStringLiteral("Feedback description cannot be empty.");
        _redraw();
        co_return;
    }
    if (!_isBackendOnline) {
        _error = QStringLiteral("Local backend engine is offline. Cannot submit feedback.");
        _redraw();
        co_return;
    }
    _isSubmitting = true;
    // An earlier error is cleared, so the panel hides during the new attempt.
    _error.reset();
    _redraw();

    // No time limit of its own.
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/feedback"), body(), ApiClient::kNoTimeLimit);
    // If the dialog is gone, no member may be touched.
    if (!self) co_return;

    _isSubmitting = false;
    if (reply.ok()) {
        // Redraw first, so the spinner stops and the controls are enabled again before the dialog
        // closes as accepted.
        _redraw();
        accept();
        co_return;
    }
    // Transport failures show the client's error text. Any other failed reply shows its status
    // code, e.g. "Server returned error 500."
    if (reply.transportFailure) {
        _error = QStringLiteral("Error sending feedback: ") + reply.errorText;
    } else {
        _error = QStringLiteral("Failed to submit feedback. Server returned error %1.").arg(reply.statusCode);
    }
    _redraw();
}

void FeedbackDialog::_redraw() {
    _preview->setVisible(_includeTelemetry);
    if (_includeTelemetry) {
        // The preview's timestamp is taken at each redraw and uses a space separator. The
        // timestamp that is sent is read again by telemetry() when body() is built.
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        _previewText->setText(QStringLiteral("OS: %1\nRoute: %2\nApp Version: %3\nBackend Status: %4\nTimestamp: %5")
                                  .arg(osName(), _currentScreen, QString::fromLatin1(kAppVersion),
                                       _isBackendOnline ? QStringLiteral("Online") : QStringLiteral("Offline"), now));
    }
    // The panel shows exactly when an error is set. value_or empties the label otherwise.
    _errorBox->setVisible(_error.has_value());
    _errorText->setText(_error.value_or(QString()));

    _descriptionController->setReadOnly(_isSubmitting);
    _cancelButton->setEnabled(!_isSubmitting);
    _submitButton->setEnabled(!_isSubmitting);
    if (_isSubmitting) _spinner->start(Ink::OnPrimary);
    else _spinner->stop(QIcon());
    // Showing or hiding the preview and error panel changes the needed height, so the dialog is
    // resized to fit.
    adjustSize();
    update();
}
