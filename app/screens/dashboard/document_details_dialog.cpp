/*
 * Draws the read-only details view of one document and the two small dialogs its actions use.
 * DocumentDetailsDialog builds everything once from its DocumentDetails snapshot: a header, a
 * confidence ring drawn by ConfidenceGauge, status, time and path rows, a scrolling metadata grid
 * and an action row. Its action buttons only emit signals, leaving the work to whoever listens.
 * DeleteConfirmDialog reports the user's choice through its exec() result code, and
 * ReprocessProgressDialog is a frameless, application-modal card that refuses to close until
 * finish() is called.
 */
#include "screens/dashboard/document_details_dialog.h"

#include "screens/dashboard/dashboard_parts.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"
#include "widgets/notices.h"
#include "widgets/toned_button.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The confidence is the ring's, not a row of the metadata list.
const QString kConfidenceKey = QStringLiteral("confidence_score");

// Text wrapped to at most `maxLines` lines, the last one elided (the tooltip has it whole).
ThemedText* clampedText(const QString& text, const QFont& font, Ink ink, int maxLines, QWidget* parent) {
    // Both the detail rows and the metadata cells go through here with different line limits: 3
    // for rows, 2 for keys, 4 for values.
    auto* label = new ThemedText(text, font, ink, ThemedText::Mode::Clamp, parent);
    label->setMaxLines(maxLines);
    return label;
}

} // namespace

// ---- ConfidenceGauge ----

ConfidenceGauge::ConfidenceGauge(int percent, QString figure, ColorToken colour, QWidget* parent)
    : QWidget(parent), _percent(percent), _figure(std::move(figure)), _colour(colour) {
    setObjectName(QStringLiteral("confidence_ring"));
    // The fixed 72 px square is what paintEvent's insets and text width are computed against.
    setFixedSize(72, 72);
}

void ConfidenceGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 6;
    // Insetting by half the stroke plus one pixel keeps the 6 px pen inside the widget: 6/2+1 = 4
    // px per side, leaving a 64 px circle in the 72 px box.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
    // The full track is drawn first in the raised-surface colour so the coloured arc lies on top
    // of it.
    p.setPen(QPen(DesignTokens::surfaceRaised, stroke));
    p.drawEllipse(box);
    const QColor colour = tokenColor(_colour);
    // At 0 % no arc is drawn, only the track and the figure.
    if (_percent > 0) {
        // Qt angles are in sixteenths of a degree and negative spans run clockwise: 75 % gives a
        // span of -(5760 * 0.75) = -4320, three quarters of the circle.
        QPen arc(colour, stroke);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // From twelve o'clock, clockwise.
        p.drawArc(box, 90 * 16, -int(360 * 16 * _percent / 100.0));
    }
    p.setPen(colour);
    QFont font = AppFonts::mono(11);
    font.setBold(true);
    p.setFont(font);
    // The figure is elided to the width minus 16 px, 56 px at the fixed size, so a long confidence
    // text cannot spill past the ring.
    p.drawText(rect(), Qt::AlignCenter, QFontMetrics(font).elidedText(_figure, Qt::ElideRight, width() - 16));
}

// ---- DocumentDetailsDialog ----

const QString DocumentDetailsDialog::kNoIdReason =
    QStringLiteral("This record has no document id on the backend, so it cannot be deleted or re-processed from here.");

QWidget* DocumentDetailsDialog::_buildDetailRow(const QString& label, const QString& value, bool isMonospace,
                                                bool isStatus, std::optional<Ink> statusColor, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = rowLayout(row, 0);
    auto* name = kitLabel(label + QLatin1Char(' '), AppFonts::body(10.5), Ink::Secondary, row);
    layout->addWidget(name, 0, Qt::AlignTop);
    // Long values (paths) wrap anywhere and stop after three lines; the tooltip has them whole.
    const QFont font =
        isMonospace ? AppFonts::mono(10) : AppFonts::body(10.5, isStatus ? QFont::DemiBold : QFont::Normal);
    // Monospace wins over the status weight, and status rows get DemiBold; without a status colour
    // the value is drawn in the primary ink.
    auto* text = clampedText(value, font, statusColor.value_or(Ink::Primary), 3, row);
    text->setObjectName(QStringLiteral("detail_value"));
    layout->addWidget(text, 1);
    return row;
}

DocumentDetailsDialog::DocumentDetailsDialog(DocumentDetails details, QWidget* parent)
    : KitDialog(parent, "document_details_dialog", details.name, 600), _details(std::move(details)) {
    auto* column = columnLayout(this, 14, {24, 18, 24, 20});

    // Header: icon, name, close.
    auto* header = rowLayout(nullptr, 10);
    header->addWidget(new GlyphLabel(KitIcons::kDescription, 24, Ink::Accent, this));
    // Elide mode keeps a long file name on one line; the tooltip set below shows it whole.
    auto* title = new ThemedText(_details.name, AppFonts::heading(16, QFont::Medium), Ink::Primary,
                                 ThemedText::Mode::Elide, this);
    title->setObjectName(QStringLiteral("details_title"));
    title->setToolTip(_details.name);
    header->addWidget(title, 1);
    auto* close = glyphButton(KitIcons::kClose, 20, Ink::Secondary, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("details_close_icon"));
    // The close icon and the Close button both reject, which is also how DocumentActions closes
    // the dialog from outside.
    connect(close, &IconButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(new Divider(this));

    // Confidence ring beside status, processing time and path.
    auto* summary = rowLayout(nullptr, 24);
    auto* gauge = columnLayout(nullptr, 6);
    // The ring gets the clamped percentage for the arc but the raw confidence text plus "%" as its
    // figure, so "87" fills 87 % and reads "87%", while "150" fills the ring and still reads
    // "150%".
    _ring = new ConfidenceGauge(_details.confidencePercent(), _details.confidence + QLatin1Char('%'),
                                DashboardState::_getConfidenceColor(_details.confidence), this);
    gauge->addWidget(_ring, 0, Qt::AlignHCenter);
    auto* caption = kitLabel(QStringLiteral("Confidence"), AppFonts::body(9.5), Ink::Secondary, this);
    gauge->addWidget(caption, 0, Qt::AlignHCenter);
    gauge->addStretch(1);
    summary->addLayout(gauge);

    auto* rows = columnLayout(nullptr, 8);
    auto* status = _buildDetailRow(QStringLiteral("Status:"), _details.statusLabel(), false, true,
                                   _details.isCompleted() ? Ink::Success : Ink::Warning, this);
    status->setObjectName(QStringLiteral("details_status_row"));
    rows->addWidget(status);
    auto* processed = _buildDetailRow(QStringLiteral("Processed:"), _details.processed, false, false, {}, this);
    processed->setObjectName(QStringLiteral("details_processed_row"));
    rows->addWidget(processed);
    auto* pathLine = rowLayout(nullptr, 4);
    auto* path = _buildDetailRow(QStringLiteral("Path:"), _details.path, true, false, {}, this);
    path->setObjectName(QStringLiteral("details_path_row"));
    pathLine->addWidget(path, 1);
    auto* copy = kitButton(QString(), QStringLiteral("copy_path_button"), ButtonKind::Text, this,
                           KitIcons::kContentCopy, Ink::Secondary);
    copy->setToolTip(QStringLiteral("Copy Path"));
    copy->setAccessibleName(QStringLiteral("Copy Path"));
    copy->setFixedSize(30, 30);
    // The lambda copies the snapshot's path, which is kNoPath when the record had none.
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(_details.path);
        // On the main window, under this dialog, like every notice.
        showNotice(parentWidget() ? parentWidget() : this, QStringLiteral("Path copied to clipboard"),
                   DesignTokens::success, 1000);
    });
    _copyPath = copy;
    pathLine->addWidget(copy, 0, Qt::AlignTop);
    rows->addLayout(pathLine);
    rows->addStretch(1);
    summary->addLayout(rows, 1);
    column->addLayout(summary);

    // Extracted metadata, in the backend's order, without the confidence.
    column->addWidget(new ThemedText(QStringLiteral("Extracted metadata"), AppFonts::heading(12, QFont::Medium),
                                     Ink::Primary, ThemedText::Mode::Elide, this));
    auto* box = new RoundedPanel([] { return DesignTokens::surfaceRaised; }, [] { return DesignTokens::surfaceBorder; },
                                 10, this);
    auto* boxLayout = columnLayout(box, 0, {1, 1, 1, 1});
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("details_metadata_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("details_metadata"));
    auto* grid = new QGridLayout(list);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, 140);
    grid->setColumnStretch(1, 1);
    int r = 0;
    // Fields are visited in the metadata's own order; r counts only the rows actually added, so it
    // stays right when the confidence key is skipped.
    for (const MetaField& field : _details.metadata.fields()) {
        if (field.key == kConfidenceKey) continue;
        auto* key = clampedText(FieldText::formatFieldName(field.key), AppFonts::body(10, QFont::Medium),
                                Ink::Secondary, 2, list);
        key->setObjectName(QStringLiteral("metadata_key"));
        key->setFixedWidth(140);
        auto* value =
            clampedText(field.isNull ? QStringLiteral("N/A") : field.text, AppFonts::body(10), Ink::Primary, 4, list);
        value->setObjectName(QStringLiteral("metadata_value"));
        grid->addWidget(key, r, 0, Qt::AlignTop);
        grid->addWidget(value, r, 1, Qt::AlignTop);
        // The page the value was read on.
        if (const int page = _details.sourcePageOf(field.key); page > 0) {
            auto* where = kitLabel(QStringLiteral("p. %1").arg(page), AppFonts::body(10), Ink::Muted, list);
            where->setObjectName(QStringLiteral("metadata_page"));
            where->setProperty("field_key", field.key);
            // The page goes in a third, right-aligned column, only for fields whose page is known.
            grid->addWidget(where, r, 2, Qt::AlignTop | Qt::AlignRight);
        }
        ++r;
    }
    // When every field was skipped or there were none, a single muted "N/A" takes the first cell.
    if (r == 0) grid->addWidget(kitLabel(QStringLiteral("N/A"), AppFonts::body(10), Ink::Muted, list), 0, 0);
    list->setAutoFillBackground(false);
    scroll->setWidget(list);
    // Turning off auto-fill on both the list and the viewport lets the rounded panel's own fill
    // show through.
    scroll->viewport()->setAutoFillBackground(false);
    boxLayout->addWidget(scroll);
    // As tall as its rows, never taller than 180 px; longer lists scroll.
    list->adjustSize();
    // The +2 covers the one-pixel box margins above and below the scroll area: a 120 px list gives
    // a 122 px box, and a 300 px one is held at 180.
    box->setFixedHeight(std::min(180, list->sizeHint().height() + 2));
    column->addWidget(box);

    // Any height beyond what the parts need goes under them, not between them.
    column->addStretch(1);

    // Actions: "Delete" at the left; "Copy Text", "Re-process File" (only with a path) and
    // "Close" at the right.
    auto* actions = rowLayout(nullptr, 8);
    _delete = new TonedButton(QStringLiteral("Delete"), KitIcons::kDelete, TonedButton::Kind::Text, Ink::Error, this);
    _delete->setObjectName(QStringLiteral("details_delete_button"));
    // The buttons only emit signals; the dialog itself deletes and re-processes nothing.
    connect(_delete, &QPushButton::clicked, this, &DocumentDetailsDialog::deleteRequested);
    actions->addWidget(_delete);
    actions->addStretch(1);
    _copyText =
        kitButton(QStringLiteral("Copy Text"), QStringLiteral("details_copy_text_button"), ButtonKind::Text, this);
    _copyText->setToolTip(QStringLiteral("Copy the document's text, as read from the file or by OCR"));
    connect(_copyText, &QPushButton::clicked, this, &DocumentDetailsDialog::copyTextRequested);
    actions->addWidget(_copyText);
    // Without a path there is nothing to re-process, so the button is not created at all.
    if (_details.canReprocess()) {
        _reprocess = kitButton(QStringLiteral("Re-process File"), QStringLiteral("details_reprocess_button"),
                               ButtonKind::Filled, this, KitIcons::kRefresh, Ink::OnPrimary, 18);
        connect(_reprocess, &QPushButton::clicked, this, &DocumentDetailsDialog::reprocessRequested);
        actions->addWidget(_reprocess);
    }
    auto* closeButton =
        kitButton(QStringLiteral("Close"), QStringLiteral("details_close_button"), ButtonKind::Text, this);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(closeButton);
    column->addLayout(actions);
    // Return closes the dialog rather than triggering any action, and Close holds the first focus.
    closeButton->setDefault(true);
    closeButton->setFocus();

    // A record without a backend id keeps these buttons visible but disabled, each tooltip
    // replaced by kNoIdReason; Close and Copy Path stay usable.
    if (!_details.documentId) {
        for (QPushButton* b : {_delete, _reprocess, _copyText}) {
            // Skips the re-process button when it was never created.
            if (!b) continue;
            b->setEnabled(false);
            b->setToolTip(kNoIdReason);
        }
    }
}

// ---- DeleteConfirmDialog ----

DeleteConfirmDialog::DeleteConfirmDialog(QWidget* parent)
    : KitDialog(parent, "delete_confirm_dialog", QStringLiteral("Delete Log Entry")) {
    setMinimumWidth(460);
    auto* column = columnLayout(this, 12, {24, 20, 24, 18});
    column->addWidget(new ThemedText(QStringLiteral("Delete Log Entry"), AppFonts::heading(16, QFont::Medium),
                                     Ink::Primary, ThemedText::Mode::Elide, this));
    auto* text = wrappedLabel(
        QStringLiteral("Do you want to delete the log entry only, or also delete the physical file from disk?"),
        AppFonts::body(10.5), Ink::Secondary, this);
    text->setObjectName(QStringLiteral("delete_confirm_text"));
    column->addWidget(text);
    column->addSpacing(4);
    auto* buttons = rowLayout(nullptr, 8);
    buttons->addStretch(1);
    _cancel = kitButton(QStringLiteral("Cancel"), QStringLiteral("delete_cancel_button"), ButtonKind::Text, this);
    _entryOnly = new TonedButton(QStringLiteral("Log Entry Only"), 0, TonedButton::Kind::Text, Ink::Warning, this);
    _entryOnly->setObjectName(QStringLiteral("delete_entry_only_button"));
    _entryAndFile =
        new TonedButton(QStringLiteral("Log & Physical File"), 0, TonedButton::Kind::Filled, Ink::Error, this);
    _entryAndFile->setObjectName(QStringLiteral("delete_with_file_button"));
    for (QPushButton* b : {_cancel, _entryOnly, _entryAndFile}) buttons->addWidget(b);
    column->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // done() with a custom code makes exec() return EntryOnly or EntryAndFile, the values
    // _confirmDeleteDialog compares the result against.
    connect(_entryOnly, &QPushButton::clicked, this, [this] { done(EntryOnly); });
    connect(_entryAndFile, &QPushButton::clicked, this, [this] { done(EntryAndFile); });
    // A stray Return deletes nothing.
    _cancel->setDefault(true);
    _cancel->setFocus();
}

// ---- ReprocessProgressDialog ----

ReprocessProgressDialog::ReprocessProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("reprocess_progress_dialog"));
    setWindowTitle(QStringLiteral("Re-analyzing and routing PDF"));
    // Application modality blocks input to every other window while the card is up.
    setWindowModality(Qt::ApplicationModal);
    // The translucent background leaves the corners outside paintEvent's rounded rect transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = columnLayout(this, 16, {40, 28, 40, 28});
    auto* spinner = new BusySpinner(36, this);
    spinner->setInk(Ink::Brand);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text =
        kitLabel(QStringLiteral("Re-analyzing and routing PDF"), AppFonts::body(11, QFont::Medium), Ink::Primary, this);
    text->setObjectName(QStringLiteral("reprocess_progress_text"));
    column->addWidget(text, 0, Qt::AlignHCenter);
}

void ReprocessProgressDialog::finish() {
    // Setting the flag first lets close and reject through from here on; done(Accepted) then ends
    // the card.
    _finishing = true;
    done(QDialog::Accepted);
}

void ReprocessProgressDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DesignTokens::surfaceBorder, 1));
    p.setBrush(DesignTokens::surface);
    // Offsetting by half a pixel puts the 1 px border on whole pixels so it is drawn crisp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void ReprocessProgressDialog::keyPressEvent(QKeyEvent* event) {
    // Escape must not close it: the request goes on regardless.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ReprocessProgressDialog::closeEvent(QCloseEvent* event) {
    // Closing from the window system is ignored until finish() has run.
    if (_finishing) QDialog::closeEvent(event);
    else event->ignore();
}

void ReprocessProgressDialog::reject() {
    // Without the flag, a reject before finish() does nothing.
    if (_finishing) QDialog::reject();
}
