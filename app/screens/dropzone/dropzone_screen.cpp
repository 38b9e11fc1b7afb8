/*
 * Runs the Dropzone screen: it takes PDFs from the picker or from a drop, queues them, uploads the
 * current one to /api/extract, shows the extracted fields for editing next to a confidence ring,
 * and posts the edited fields to /api/route, then moves on to the next queued file. All state is
 * held in members such as _queue, _queueIndex, _currentFile, _isProcessing, _extractedMetadata,
 * _controllers and _errorMessage. Most changes end with _rebuild, which sets what is visible: the
 * error banner, the batch header, the scanner, the drop box and the review. The review widget is
 * built from _controllers after an extraction and thrown away by _clearControllers. Actions that
 * await are QCoro coroutines that check a QPointer after each await, because the screen may be
 * destroyed while they wait.
 */
#include "screens/dropzone/dropzone_screen.h"

#include "screens/dropzone/dropzone_parts.h"
#include "screens/dropzone/laser_scanner.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"
#include "widgets/dialog_seam.h"
#include "widgets/kit_builders.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

using nlohmann::ordered_json;

namespace {

// These texts are used when the answer carries no failure text of its own, and kExtractFailed also
// covers a JSON answer without a metadata object.
const QString kExtractFailed = QStringLiteral("Failed to extract document");
const QString kRouteFailed = QStringLiteral("Failed to route document");

// What a 200 answer that is not JSON reads as.
const QString kNotJson = QStringLiteral("The backend's answer is not valid JSON.");

} // namespace

// Each URL gives one item. Nothing here fills contents, so _handleDroppedFiles skips a name-only
// item unless contents were supplied another way.
QList<DroppedItem> DroppedItem::fromUrls(const QList<QUrl>& urls) {
    QList<DroppedItem> items;
    for (const QUrl& url : urls) {
        DroppedItem item;
        if (url.isLocalFile()) {
            item.path = url.toLocalFile();
        } else {
            // Not a file on this machine: only its name is known, nothing can be read.
            item.name = url.fileName();
        }
        items.append(item);
    }
    return items;
}

// ---- Pure helpers ----

char16_t DropzoneScreen::_getIconForField(const QString& key) {
    // The first match wins, checked in this order and with case: "amount_type" gets the category
    // icon because "type" is tested before "amount".
    if (key.contains(QLatin1String("type"))) return KitIcons::kCategory;
    if (key.contains(QLatin1String("amount")) || key.contains(QLatin1String("price"))) return KitIcons::kPayments;
    if (key.contains(QLatin1String("date"))) return KitIcons::kCalendarToday;
    if (key.contains(QLatin1String("address"))) return KitIcons::kPlace;
    return KitIcons::kTextFields;
}

int DropzoneScreen::wholeNumber(const QString& text) {
    bool ok = false;
    // The text is trimmed and read in base 10, and anything else gives 0: " 42 " becomes 42, "4.5"
    // becomes 0, and "99999999999" is clamped to 2147483647.
    const qlonglong n = text.trimmed().toLongLong(&ok, 10);
    if (!ok) return 0;
    return int(qBound(qlonglong(std::numeric_limits<int>::min()), n, qlonglong(std::numeric_limits<int>::max())));
}

// The body is {"filename": ..., "metadata": {...}}, with keys in controller order because
// ordered_json keeps insertion order; a repeated key keeps its last value.
ordered_json DropzoneScreen::routeBody(const QString& fileName, const std::vector<Controller>& controllers) {
    ordered_json metadata = ordered_json::object();
    for (const Controller& c : controllers) {
        const std::string key = c.key.toStdString();
        if (c.key == QLatin1String("confidence_score")) {
            // confidence_score goes out as an integer and total_amount as a number; every other
            // field goes out as a string.
            metadata[key] = wholeNumber(c.text);
        } else if (c.key == QLatin1String("total_amount")) {
            bool ok = false;
            const double amount = c.text.trimmed().toDouble(&ok);
            // "inf" and "nan" parse but are no amount JSON can carry.
            metadata[key] = ok && std::isfinite(amount) ? amount : 0.0;
        } else {
            metadata[key] = c.text.toStdString();
        }
    }
    ordered_json body = ordered_json::object();
    body["filename"] = fileName.toStdString();
    body["metadata"] = std::move(metadata);
    return body;
}

// With no confidence_score field the score is 0, which the review treats as below the 75
// threshold.
int DropzoneScreen::reviewScore() const {
    for (const Controller& c : _controllers)
        if (c.key == QLatin1String("confidence_score")) return wholeNumber(c.text);
    return 0;
}

// ---- Set-up ----

DropzoneScreen::DropzoneScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropzone_screen"));
    _buildUi();
    // The first rebuild sets the starting visibility: the drop box shows, and the banner, batch
    // header and scanner are hidden.
    _rebuild();
}

// Clearing the controllers here also detaches the review widget and schedules it for deletion.
DropzoneScreen::~DropzoneScreen() { _clearControllers(); }

void DropzoneScreen::_buildUi() {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("dropzone_scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // With the horizontal bar off and a resizable content widget, the content follows the
    // viewport's width and scrolls only vertically.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnLayout(this, 0)->addWidget(_scroll);

    auto* content = new QWidget(_scroll);
    content->setObjectName(QStringLiteral("dropzone_content"));
    // Scrolled to its end, the last row (the review's buttons) stands clear of the shell's
    // floating feedback button.
    _column = columnLayout(content, 16, {32, 28, 32, kFloatingButtonReach + 16});
    _scroll->setWidget(content);

    _column->addLayout(
        titleBlock(QStringLiteral("The Dropzone"), QStringLiteral("dropzone_title"),
                   QStringLiteral("Ingest local PDF files and extract structured metadata using local LLM"), content));
    _column->addSpacing(4);

    _errorBanner = new DropzoneBanner(KitIcons::kError, Ink::Error, Ink::Error, true, content);
    _errorBanner->setObjectName(QStringLiteral("dropzone_error_banner"));
    // Closing drops the message, and the rebuild hides the banner.
    connect(_errorBanner, &DropzoneBanner::closeClicked, this, [this] {
        _errorMessage.reset();
        _rebuild();
    });
    _column->addWidget(_errorBanner);

    _batch = new BatchHeader(content);
    // Clear queue does the same as Cancel: it drops the whole queue and any review.
    connect(_batch, &BatchHeader::clearClicked, this, [this] { _cancel(); });
    connect(_batch, &BatchHeader::chipClicked, this, [this](int index) { _chooseQueued(index); });
    _column->addWidget(_batch);

    _scanner = new LaserScanner(content);
    _column->addWidget(_scanner);
    _column->addWidget(_buildDropzoneBox());
    _column->addStretch(1);
}

QWidget* DropzoneScreen::_buildDropzoneBox() {
    _dropBox = new DropBox(_scroll->widget());
    connect(_dropBox, &DropBox::clicked, this, [this] {
        // Clicks are ignored while processing, as a safeguard even though the box is hidden then.
        if (!_isProcessing) _pickFile();
    });
    connect(_dropBox, &DropBox::dragEntered, this, [this] {
        // The screen keeps its own dragging flag and passes it on, and _rebuild applies it to the
        // box again.
        _isDragging = true;
        _dropBox->setDragging(true);
    });
    connect(_dropBox, &DropBox::dragLeft, this, [this] {
        _isDragging = false;
        _dropBox->setDragging(false);
    });
    connect(_dropBox, &DropBox::dropped, this, [this](const QList<QUrl>& urls) {
        _isDragging = false;
        _dropBox->setDragging(false);
        // The highlight is cleared first, even for a drop that is then ignored because the screen
        // is busy or no URLs came.
        if (!_isProcessing && !urls.isEmpty()) _handleDroppedFiles(DroppedItem::fromUrls(urls));
    });
    return _dropBox;
}

// ---- Drawing ----

void DropzoneScreen::_rebuild() {
    // The banner is shown exactly when a message is present.
    _errorBanner->setVisible(_errorMessage.has_value());
    if (_errorMessage) _errorBanner->setText(*_errorMessage);

    _rebuildBatchHeader();

    // Routing also sets _isProcessing, so during a route the review hides and the scanner shows.
    const bool reviewing = !_isProcessing && _extractedMetadata.has_value();
    _scanner->setVisible(_isProcessing);
    // The drop box shows only when the screen is idle with nothing under review.
    _dropBox->setVisible(!_isProcessing && !_extractedMetadata);
    _dropBox->setDragging(_isDragging);
    // The review is built only when none exists; _clearControllers sets _review to null, so the
    // next extraction builds a fresh one.
    if (reviewing && !_review) {
        _review = _buildMetadataReview();
        // Under the drop box, before the closing stretch.
        _column->insertWidget(_column->count() - 1, _review);
    }
    if (_review) _review->setVisible(reviewing);
}

void DropzoneScreen::_rebuildBatchHeader() {
    // The header appears only for a batch of two or more files.
    const bool batch = _queue.size() > 1;
    _batch->setVisible(batch);
    if (!batch) return;
    QStringList names;
    for (const QueuedFile& file : _queue) names.append(file.name);
    _batch->showQueue(names, _queueIndex, _isProcessing);
}

QWidget* DropzoneScreen::_buildMetadataReview() {
    auto* review = new QWidget(_scroll->widget());
    review->setObjectName(QStringLiteral("metadata_review"));
    auto* column = columnLayout(review, 16);
    const int score = reviewScore();
    // The review uses the same 75 threshold as the ring's colour change.
    const bool passes = score >= 75;

    // File card: icon, name and size, confidence.
    auto* card =
        new RoundedPanel([] { return DesignTokens::surface; }, [] { return DesignTokens::surfaceBorder; }, 12, review);
    card->setObjectName(QStringLiteral("file_card"));
    auto* cardRow = rowLayout(card, 14, {16, 14, 16, 14});
    cardRow->addWidget(glyphTile(KitIcons::kDescription, 22, Ink::Accent, 44, 8, card), 0, Qt::AlignVCenter);

    auto* info = columnLayout(nullptr, 4);
    info->addStretch(1);
    // With no current file, the card falls back to a placeholder name and a size of 0.
    auto* fileName = new ThemedText(_currentFile ? _currentFile->name : QStringLiteral("document.pdf"),
                                    AppFonts::heading(15), Ink::Primary, ThemedText::Mode::Clamp, card);
    fileName->setMaxLines(1);
    fileName->setObjectName(QStringLiteral("file_name"));
    info->addWidget(fileName);
    auto* sizeRow = rowLayout(nullptr, 10);
    const qint64 size = _currentFile ? _currentFile->size : 0;
    // The size is shown in KB with one decimal: 1536 bytes reads "1.5 KB".
    auto* sizeLabel = new QLabel(QString::number(size / 1024.0, 'f', 1) + QStringLiteral(" KB"), card);
    AppTheme::setInk(sizeLabel, Ink::Secondary);
    sizeLabel->setObjectName(QStringLiteral("file_size"));
    sizeLabel->setFont(AppFonts::mono(11));
    sizeRow->addWidget(sizeLabel);
    if (_ocrUsed) sizeRow->addWidget(new OcrBadge(card));
    sizeRow->addStretch(1);
    info->addLayout(sizeRow);
    info->addStretch(1);
    cardRow->addLayout(info, 1);
    cardRow->addWidget(_buildConfidenceIndicator(score), 0, Qt::AlignVCenter);
    column->addWidget(card);

    if (_duplicateWarning) {
        // Missing keys come through as JSON null and are turned into text by jsonText.
        const ordered_json& dup = *_duplicateWarning;
        auto* banner = new DropzoneBanner(KitIcons::kContentCopy, Ink::Warning, Ink::Primary, false, review);
        banner->setObjectName(QStringLiteral("duplicate_banner"));
        banner->setText(QStringLiteral("Duplicate file detected (exact SHA-256 match with \"%1\" at %2). Routing "
                                       "anyway creates a separate numbered copy.")
                            .arg(FieldText::jsonText(dup.value("original_name", ordered_json())),
                                 FieldText::jsonText(dup.value("routed_path", ordered_json()))));
        column->addWidget(banner);
    }

    auto* heading = roleLabel(QStringLiteral("Extracted structured fields"), TextRole::TitleMedium, review);
    column->addWidget(heading);

    // The fields, two to a row; confidence_score has none (the ring shows it).
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // cell counts only the fields shown, so skipping confidence_score leaves no gap: the fourth
    // field shown lands in row 1, column 1.
    int cell = 0;
    for (size_t i = 0; i < _controllers.size(); ++i) {
        const QString key = _controllers[i].key;
        if (key == QLatin1String("confidence_score")) continue;
        auto* box = columnLayout(nullptr, 6);
        auto* label = roleLabel(FieldText::formatFieldName(key), TextRole::Label, review);
        box->addWidget(label);
        auto* edit = new QLineEdit(_controllers[i].text, review);
        edit->setObjectName(QStringLiteral("field_") + key);
        // Making the edit the label's buddy lets the label's mnemonic move focus to it.
        label->setBuddy(edit);
        edit->addAction(KitIcons::icon(_getIconForField(key), Ink::Muted, 18), QLineEdit::LeadingPosition);
        // The lambda captures the index, and the bounds check covers edits that outlive the
        // controller list, since the review is deleted later than the list is cleared.
        connect(edit, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (i < _controllers.size()) _controllers[i].text = text;
        });
        box->addWidget(edit);
        grid->addLayout(box, cell / 2, cell % 2);
        ++cell;
    }
    column->addLayout(grid);

    // The low-confidence banner and the route button's text both follow passes.
    if (!passes) {
        auto* banner = new DropzoneBanner(KitIcons::kWarning, Ink::Warning, Ink::Primary, false, review);
        banner->setObjectName(QStringLiteral("low_confidence_banner"));
        banner->setText(QStringLiteral("Confidence score (%1%) is below the 75% threshold. This file routes to "
                                       "Organized_Archives/Manual_Review/ for review.")
                            .arg(score));
        column->addWidget(banner);
    }

    auto* buttons = rowLayout(nullptr, 10);
    buttons->addStretch(1);
    auto* cancel =
        kitButton(QStringLiteral("Cancel"), QStringLiteral("review_cancel_button"), ButtonKind::Outlined, review);
    connect(cancel, &QPushButton::clicked, this, [this] { _cancel(); });
    buttons->addWidget(cancel);
    auto* route =
        kitButton(passes ? QStringLiteral("Approve && Route") : QStringLiteral("Route to Manual Review"),
                  QStringLiteral("approve_route_button"), ButtonKind::Filled, review, KitIcons::kCheck, Ink::OnPrimary);
    connect(route, &QPushButton::clicked, this, [this] { _approveAndRoute(); });
    buttons->addWidget(route);
    column->addLayout(buttons);

    return review;
}

QWidget* DropzoneScreen::_buildConfidenceIndicator(int score) { return new ConfidenceRing(score, _scroll->widget()); }

// ---- State changes ----

void DropzoneScreen::_clearReview() {
    // Only the extraction state is cleared here; the queue, the index and the error message stay
    // as they are.
    _extractedMetadata.reset();
    _stagedName.reset();
    _duplicateWarning.reset();
    _ocrUsed = false;
    _clearControllers();
}

void DropzoneScreen::_clearControllers() {
    _controllers.clear();
    if (_review) {
        // Out of the screen at once; deleted later, as one of its buttons may be calling.
        _review->hide();
        // Removing the parent takes the review out of the screen at once, before the deferred
        // deletion runs.
        _review->setParent(nullptr);
        _review->deleteLater();
        _review = nullptr;
    }
}

// The first file becomes current. The caller must still call _rebuild, which _cancel does for
// itself.
void DropzoneScreen::_setQueue(QList<QueuedFile> files) {
    _queue = std::move(files);
    _queueIndex = 0;
    _currentFile = _queue.value(0);
    _clearReview();
    _errorMessage.reset();
}

void DropzoneScreen::_cancel() {
    _queue.clear();
    _queueIndex = 0;
    _currentFile.reset();
    _clearReview();
    _errorMessage.reset();
    _rebuild();
}

// ---- Actions ----

QCoro::Task<> DropzoneScreen::_pickFile() {
    // The modal picker can return after the screen is gone, so the guard is checked before any
    // member is touched.
    QPointer<DropzoneScreen> self(this);
    const QStringList paths = DialogSeam::getOpenFileNames(this, QStringLiteral("Select PDF files"), QString(),
                                                           QStringLiteral("PDF files (*.pdf)"));
    if (!self || paths.isEmpty()) co_return;

    // Picked files are queued by path and streamed at upload, like dropped ones: a batch
    // of large scans never sits in memory.
    QList<QueuedFile> picked;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        QFile file(path);
        // Each file is opened only to prove it can be read, and the QFile closes it at the end of
        // the iteration. One unreadable pick aborts the whole selection, whereas a drop only skips
        // the bad item.
        const bool opened = file.open(QIODevice::ReadOnly);
        if (!opened || !info.isFile()) {
            const QString reason = opened ? QStringLiteral("not a file") : file.errorString();
            _errorMessage = QStringLiteral("Error picking file: Cannot read %1: %2").arg(info.fileName(), reason);
            _rebuild();
            co_return;
        }
        // No bytes are kept; the path is streamed at upload.
        picked.append({info.fileName(), path, info.size(), std::nullopt});
    }
    _setQueue(std::move(picked));
    _rebuild();
    // The queue starts with its first file.
    co_await _uploadAndExtract();
}

QCoro::Task<> DropzoneScreen::_handleDroppedFiles(QList<DroppedItem> items) {
    int skipped = 0;
    QList<QueuedFile> accepted;
    for (const DroppedItem& item : items) {
        // A local item's name comes from its path; a name-only item uses the name it was given.
        const QString name = item.path.isEmpty() ? item.name : QFileInfo(item.path).fileName();
        // The extension check ignores case, so "SCAN.PDF" is accepted.
        if (!name.toLower().endsWith(QLatin1String(".pdf"))) {
            ++skipped;
            continue;
        }
        if (!item.path.isEmpty()) {
            // A folder, a vanished file or one we may not read counts as unreadable.
            const QFileInfo info(item.path);
            if (!info.isFile() || !info.isReadable()) {
                ++skipped;
                continue;
            }
            accepted.append({name, item.path, info.size(), std::nullopt});
        } else {
            if (!item.contents) {
                ++skipped;
                continue;
            }
            // An item that is not a local file is queued with the contents it already carries.
            accepted.append({name, std::nullopt, item.contents->size(), item.contents});
        }
    }
    if (skipped > 0) {
        // A single notice reports the count of every item skipped.
        showNotice(
            this,
            QStringLiteral("Skipped %1 non-PDF or unreadable item(s). Only PDF files are supported.").arg(skipped),
            DesignTokens::warning);
    }
    // When nothing is accepted, the current queue and review stay untouched.
    if (accepted.isEmpty()) co_return;
    _setQueue(std::move(accepted));
    _rebuild();
    co_await _uploadAndExtract();
}

QCoro::Task<> DropzoneScreen::_chooseQueued(int index) {
    // A chip click is ignored while busy or for an index outside the queue.
    if (_isProcessing || index < 0 || index >= _queue.size()) co_return;
    _queueIndex = index;
    _currentFile = _queue[index];
    _clearReview();
    _rebuild();
    co_await _uploadAndExtract();
}

QCoro::Task<> DropzoneScreen::_uploadAndExtract() {
    // With no current file, it returns before changing any state.
    if (!_currentFile) co_return;
    QPointer<DropzoneScreen> self(this);
    _isProcessing = true;
    _errorMessage.reset();
    _rebuild();

    // The file is copied because _currentFile may change while the upload is awaited.
    const QueuedFile file = *_currentFile;
    ApiClient::UploadFile upload;
    // In-memory bytes are sent as application/pdf; otherwise the client is given the path and the
    // local file name.
    if (file.bytes) {
        upload.fileName = file.name;
        upload.contentType = "application/pdf";
        upload.bytes = *file.bytes;
    } else {
        upload.fileName = QFileInfo(*file.path).fileName();
        upload.path = *file.path;
    }

    const ApiReply reply = co_await ApiClient::sendFile(QStringLiteral("/api/extract"), upload);
    // If the screen was destroyed during the upload, it returns without touching any member.
    if (!self) co_return;

    QString failure;
    if (reply.ok()) {
        const std::optional<ordered_json> answer = reply.json();
        // An answer without a metadata object is a failure like any other.
        if (!answer) failure = kNotJson;
        else if (!_applyExtraction(*answer)) failure = kExtractFailed;
    } else {
        failure = reply.failureText(kExtractFailed);
    }
    // Every "Exception: " in the failure text is removed before it is shown in the banner.
    if (!failure.isEmpty()) _errorMessage = failure.remove(QStringLiteral("Exception: "));
    // The flag is cleared on every outcome, so the drop box or the review comes back.
    _isProcessing = false;
    _rebuild();
}

// It returns false for a non-object answer or one without a metadata object, and changes nothing
// in that case. Otherwise each optional part is reset first, so values from the previous file do
// not carry over.
bool DropzoneScreen::_applyExtraction(const ordered_json& answer) {
    if (!answer.is_object()) return false;
    const auto metadata = answer.find("metadata");
    if (metadata == answer.end() || !metadata->is_object()) return false;
    _extractedMetadata = *metadata;
    const auto duplicate = answer.find("duplicate_warning");
    _duplicateWarning.reset();
    if (duplicate != answer.end() && duplicate->is_object()) _duplicateWarning = *duplicate;
    // The backend files the upload under the name it answers with, which may differ from ours
    // (characters a file name cannot hold, or a quote the upload header had to escape).
    const auto staged = answer.find("filename");
    _stagedName.reset();
    // An empty name counts as absent, so routing falls back to the local name.
    if (staged != answer.end() && staged->is_string() && !staged->get<std::string>().empty())
        _stagedName = QString::fromStdString(staged->get<std::string>());
    const auto ocr = answer.find("ocr_used");
    // Only a JSON true counts; a string "true" leaves OCR off.
    _ocrUsed = ocr != answer.end() && ocr->is_boolean() && ocr->get<bool>();
    // This also discards the old review widget, so _rebuild builds one from the new fields.
    _clearControllers();
    // Flags are not fields; a file the backend could not read offers empty fields and
    // says so, rather than its marker as a value to route under.
    bool unreadable = false;
    for (auto& [key, text] : FieldText::editableFields(*_extractedMetadata, &unreadable))
        _controllers.push_back({std::move(key), std::move(text)});
    // An unreadable file still returns true, so the empty fields are shown together with the note.
    if (unreadable) _errorMessage = FieldText::kUnreadableNote;
    return true;
}

// This sets up the screen directly for a preview: with no answer it shows the scanner as if
// processing; with an answer it shows the review. The index is set after _setQueue because
// _setQueue resets it to 0.
void DropzoneScreen::showForPreview(QList<QueuedFile> queue, int index, const std::optional<ordered_json>& answer) {
    _setQueue(std::move(queue));
    _queueIndex = index;
    _currentFile = _queue.value(index);
    _isProcessing = !answer;
    if (answer) _applyExtraction(*answer);
    _rebuild();
}

QCoro::Task<> DropzoneScreen::_approveAndRoute() {
    // Routing needs a current file and extracted metadata, and an idle screen.
    if (!_currentFile || !_extractedMetadata || _isProcessing) co_return;
    QPointer<DropzoneScreen> self(this);
    _isProcessing = true;
    _rebuild();

    // The name is copied before the await because the queue may change meanwhile.
    const QString name = _currentFile->name;
    // No time limit; a 200 is success whatever its body says.
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/route"),
                                 routeBody(_stagedName.value_or(name), _controllers), ApiClient::kNoTimeLimit);
    if (!self) co_return;
    std::optional<QString> failure;
    // Unlike the extraction banner, the notice keeps the "Exception: " of a refusal.
    if (!reply.ok()) failure = reply.failureText(kRouteFailed);

    bool advanced = false;
    if (!failure) {
        // Say where it went: the folder of the routed path the backend answers with.
        QString folder;
        if (const auto answer = reply.json(); answer && answer->is_object()) {
            const QString routed = FieldText::jsonText(answer->value("routed_path", ordered_json()));
            // The folder is the routed path up to its last slash: "Archive/Tax/x.pdf" gives
            // "Archive/Tax". A path without a slash gives -1, which is clamped to 0 and leaves an
            // empty folder, so the notice omits "into".
            folder = routed.left(std::max<qsizetype>(0, routed.lastIndexOf(QLatin1Char('/'))));
        }
        showNotice(this,
                   QStringLiteral("Organized and routed ") + name +
                       (folder.isEmpty() ? QString() : QStringLiteral(" into ") + folder),
                   DesignTokens::success);
        // With more files left, the next one becomes current and is extracted after the rebuild;
        // after the last file, the queue is emptied.
        if (_queueIndex + 1 < _queue.size()) {
            ++_queueIndex;
            _currentFile = _queue[_queueIndex];
            _clearReview();
            advanced = true;
        } else {
            _queue.clear();
            _queueIndex = 0;
            _currentFile.reset();
            _clearReview();
            // Any other error stays, but the unreadable note spoke of the file just routed.
            if (_errorMessage == FieldText::kUnreadableNote) _errorMessage.reset();
        }
    } else {
        // A failure leaves the queue and the review in place, so the user can route again.
        showNotice(this, QStringLiteral("Routing error: ") + *failure, DesignTokens::error);
    }
    _isProcessing = false;
    _rebuild();
    // The next extraction starts only after the flag is cleared and the rebuild has run, because
    // _uploadAndExtract sets the flag again and shows the scanner.
    if (advanced) co_await _uploadAndExtract();
}
