/*
 * Builds the two review widgets of the triage queue: a metadata panel with the selected item's
 * confidence, one editable row per field and the approve, reject and close actions, and a
 * narrow-window view that puts the PDF and that panel on the two pages of a pager. Both keep a
 * pointer to the screen and hold no item data of their own. They read the selection, field texts
 * and field sources from the screen and forward every click and edit to one of its underscore
 * methods. The screen calls showSelection, refreshBadge or rebuildFields when its state changes,
 * and the panel's event filter tells it which field is focused or hovered.
 */
#include "screens/triage_queue/triage_review_panels.h"

#include "screens/triage_queue/keycap_badge.h"
#include "screens/triage_queue/triage_parts.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"
#include "widgets/ui_kit.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The stored confidence as a badge: "62% confidence" in the band's colour on its tint.
class ConfidenceBadge final : public QWidget {
public:
    // A fixed size policy makes the layout use sizeHint as the exact size, so the badge grows and
    // shrinks with its text instead of stretching in the header row.
    ConfidenceBadge(TriageQueueScreen* screen, QWidget* parent) : QWidget(parent), _screen(screen) {
        setObjectName(QStringLiteral("triage_confidence_badge"));
        setFont(AppFonts::mono(11));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Reads the screen's selection on every call, so the badge never holds a stale value. With no
    // selected item it reads "0% confidence".
    QString text() const {
        const auto& item = _screen->selectedItem();
        return (item ? TriageQueueScreen::confidenceText(*item) : QStringLiteral("0")) + QStringLiteral("% confidence");
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // The text width plus 18 pixels of horizontal padding and the line height plus 8. Because
        // the text can change width, refreshBadge calls updateGeometry so the layout asks for this
        // again.
        return {fm.horizontalAdvance(text()) + 18, fm.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& item = _screen->selectedItem();
        // The colour band comes from the stored confidence, or from 0 when nothing is selected, so
        // the empty badge still paints in a defined band.
        const QColor band = AppTheme::ink(TriageQueueScreen::confidenceBand(
            item ? TriageQueueScreen::storedConfidence(*item) : nlohmann::ordered_json(0)));
        QPainter p(this);
        // The band colour at 10% opacity fills the box and at 30% draws its border, with a 6-pixel
        // corner radius; the text then goes on top in the full colour.
        paintRoundedBox(p, this, AppTheme::withAlpha(band, 0.10), AppTheme::withAlpha(band, 0.30), 6);
        p.setPen(band);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Not owned. The screen must outlive the badge, because both text() and paintEvent dereference
    // it.
    TriageQueueScreen* _screen;
};

// One shortcut hint: a keycap badge per key followed by its label. For example, {"Ctrl", "Enter"}
// and "Approve" give two keycaps, a 2-pixel gap and the word.
QWidget* hint(QWidget* parent, const QStringList& keys, const QString& word) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const QString& key : keys) row->addWidget(new KeycapBadge(key, box));
    auto* label = new QLabel(word, box);
    AppTheme::setTextRole(label, TextRole::Label);
    row->addSpacing(2);
    row->addWidget(label);
    return box;
}

} // namespace

// ---- TriageMetadataPanel ----

TriageMetadataPanel::TriageMetadataPanel(TriageQueueScreen* screen, QWidget* parent)
    : QWidget(parent), _screen(screen) {
    setObjectName(QStringLiteral("triage_metadata_panel"));
    auto* layout = new QVBoxLayout(this);
    // Room at the bottom for the shell's floating feedback button.
    layout->setContentsMargins(14, 16, 12, 64);
    layout->setSpacing(10);

    // Title on the left, a stretch, then share and the badge pushed to the right edge.
    auto* headerRow = new QHBoxLayout();
    headerRow->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Metadata triage"), this);
    AppTheme::setTextRole(title, TextRole::TitleMedium);
    auto* share = toolButton(KitIcons::kShare, QStringLiteral("Share / Copy Triage Summary"), Ink::Secondary, this);
    share->setObjectName(QStringLiteral("copy_summary_button"));
    // The badge reads the screen itself; the panel only asks it to re-measure and repaint in
    // refreshBadge.
    _badge = new ConfidenceBadge(screen, this);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(share);
    headerRow->addWidget(_badge);
    layout->addLayout(headerRow);

    auto* intro = new QLabel(QStringLiteral("Review or modify extracted fields before routing to the archive."), this);
    intro->setWordWrap(true);
    AppTheme::setTextRole(intro, TextRole::BodyMedium);
    layout->addWidget(intro);

    // Stays hidden until showSelection finds that the selected item is unreadable.
    _unreadableNote = new ThemedText(FieldText::kUnreadableNote, AppFonts::body(13, QFont::DemiBold), Ink::Error,
                                     ThemedText::Mode::Wrap, this);
    _unreadableNote->setObjectName(QStringLiteral("triage_unreadable_note"));
    _unreadableNote->hide();
    layout->addWidget(_unreadableNote);

    auto* add =
        new TonedButton(QStringLiteral("Add field"), KitIcons::kAdd, TonedButton::Kind::Text, Ink::Accent, this);
    add->setObjectName(QStringLiteral("add_field_button"));
    layout->addWidget(add, 0, Qt::AlignRight);

    // widgetResizable keeps the fields box as wide as the viewport, and with the horizontal bar
    // off, a long value scrolls inside its line edit rather than sideways.
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("triage_fields_scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _fieldsBox = new QWidget(_scroll);
    _fieldsBox->setAutoFillBackground(false);
    _fieldsLayout = new QVBoxLayout(_fieldsBox);
    _fieldsLayout->setContentsMargins(0, 0, 4, 0);
    _fieldsLayout->setSpacing(12);
    // This trailing stretch keeps the rows packed at the top. rebuildFields never removes it and
    // inserts every row before it, so it stays the layout's last item.
    _fieldsLayout->addStretch(1);
    _scroll->setWidget(_fieldsBox);
    _fieldsBox->setAutoFillBackground(false); // setWidget turned it on: the panel shows through
    layout->addWidget(_scroll, 1);

    layout->addWidget(new Divider(this));
    // WrapRow lets the hints and, below, the action buttons flow onto further lines when the panel
    // is narrow.
    auto* hints = new WrapRow(14, this);
    hints->setObjectName(QStringLiteral("triage_shortcut_hints"));
    hints->addWidget(hint(hints, {QStringLiteral("Ctrl"), QStringLiteral("Enter")}, QStringLiteral("Approve")));
    hints->addWidget(hint(hints, {QStringLiteral("Alt"), QStringLiteral("↑/↓")}, QStringLiteral("Navigate")));
    hints->addWidget(hint(hints, {QStringLiteral("Esc")}, QStringLiteral("Close")));
    layout->addWidget(hints);

    auto* actions = new WrapRow(4, this);
    actions->setObjectName(QStringLiteral("triage_actions"));
    // Close has no icon (0) and, unlike reject and approve, stays enabled while submitting.
    _close = new TonedButton(QStringLiteral("Close"), 0, TonedButton::Kind::Text, Ink::Secondary, actions);
    _close->setObjectName(QStringLiteral("close_review_button"));
    _reject = new TonedButton(QStringLiteral("Reject & Delete"), KitIcons::kDelete, TonedButton::Kind::Outlined,
                              Ink::Error, actions);
    _reject->setObjectName(QStringLiteral("reject_delete_button"));
    _approve = new TonedButton(QStringLiteral("Approve & Route"), KitIcons::kCheck, TonedButton::Kind::Filled,
                               Ink::Brand, actions);
    _approve->setObjectName(QStringLiteral("approve_route_button"));
    actions->addWidget(_close);
    actions->addWidget(_reject);
    actions->addWidget(_approve);
    layout->addWidget(actions);

    // The panel keeps no state for these actions. Each click calls straight into the screen, which
    // owns the item and the request.
    connect(share, &QAbstractButton::clicked, this, [this] { _screen->_copySummaryToClipboard(); });
    connect(add, &QPushButton::clicked, this, [this] { _screen->_addCustomField(); });
    connect(_close, &QPushButton::clicked, this, [this] { _screen->_closeReview(); });
    connect(_reject, &QPushButton::clicked, this, [this] { _screen->_rejectAndDelete(); });
    connect(_approve, &QPushButton::clicked, this, [this] { _screen->_approveAndRoute(); });
}

// Installed on every field line edit by rebuildFields. Only widgets that carry a field_key
// property react; for anything else, the event passes through unchanged.
bool TriageMetadataPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::Enter) {
        const QVariant key = watched->property("field_key");
        if (key.isValid()) _screen->_showFieldSource(key.toString());
    } else if (event->type() == QEvent::Leave) {
        // The pointer moved off: the field being edited is marked again.
        auto* focused = QApplication::focusWidget();
        // Skips the field the pointer just left if it is itself the focused one, and focus outside
        // the fields box (an action button, say). Only the focused widget's own key is read, so
        // focus on a field's remove button marks nothing.
        if (focused && focused != watched && _fieldsBox->isAncestorOf(focused)) {
            const QVariant key = focused->property("field_key");
            if (key.isValid()) _screen->_showFieldSource(key.toString());
        }
    }
    // The event is never consumed here, so the field still receives its focus and hover events.
    return QWidget::eventFilter(watched, event);
}

// The panel paints its own surface colour; the scroll area and fields box were set not to fill, so
// this shows behind the rows.
void TriageMetadataPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), DesignTokens::surface);
}

// Called when the selection changes: badge first, then the unreadable note, then the rows for the
// new item's fields.
void TriageMetadataPanel::showSelection() {
    refreshBadge();
    _unreadableNote->setVisible(_screen->selectedIsUnreadable());
    rebuildFields();
}

void TriageMetadataPanel::refreshBadge() {
    // updateGeometry lets the layout resize the badge when the text width changes (for example
    // "5%" to "100%"); update only repaints it.
    _badge->updateGeometry();
    _badge->update();
}

void TriageMetadataPanel::rebuildFields() {
    // A handful of rows for one document: rebuilt whole when the set of fields changes.
    while (_fieldsLayout->count() > 1) {
        QLayoutItem* item = _fieldsLayout->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    int position = 0;
    QWidget* previous = nullptr;
    // The screen's controllers give each field key with its current text; confidence_score is
    // skipped because the badge already shows it.
    for (const auto& [key, text] : _screen->controllers()) {
        if (key == QLatin1String("confidence_score")) continue;
        auto* row = new QWidget(_fieldsBox);
        auto* col = new QVBoxLayout(row);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        auto* label = new QLabel(FieldText::formatFieldName(key), row);
        AppTheme::setTextRole(label, TextRole::Label);
        auto* field = new GlyphLineEdit(FieldText::iconForField(key), row);
        field->setObjectName(QStringLiteral("field_") + key);
        field->setAccessibleName(FieldText::formatFieldName(key));
        field->setText(text);
        // Puts the cursor at the start so the beginning of a long value is what shows.
        field->setCursorPosition(0);
        // The buddy lets the label's mnemonic, if any, move focus to the field.
        label->setBuddy(field);
        // Parented to the field and set as its trailing button, so it sits inside the edit box.
        // focusFirstField relies on the line edit being the row's first QLineEdit child.
        auto* remove = toolButton(KitIcons::kRemoveCircleOutline, QStringLiteral("Remove field"), Ink::Muted, field);
        remove->setObjectName(QStringLiteral("remove_") + key);
        field->setTrailingButton(remove);
        col->addWidget(label);
        col->addWidget(field);
        // Focusing or hovering a field marks its value on the page; a value the document does
        // not hold, or one learned from the sender's earlier documents, says so under the field.
        field->setProperty("field_key", key);
        field->installEventFilter(this);
        // With no selected item there is no source and no hint. A negative page means the value
        // has no place in the document, and learned picks which of the two texts explains why.
        const auto source =
            _screen->selectedItem() ? TriageQueueScreen::fieldSource(*_screen->selectedItem(), key) : std::nullopt;
        if (source && source->page < 0) {
            auto* missing = new QLabel(source->learned ? QStringLiteral("learned from this sender's earlier documents")
                                                       : QStringLiteral("not found in the document"),
                                       row);
            missing->setObjectName(QStringLiteral("source_hint_") + key);
            AppTheme::setTextRole(missing, TextRole::Label);
            AppTheme::setInk(missing, Ink::Muted);
            col->addWidget(missing);
        }
        // position counts rows from 0, so each new row goes after the previous one and before the
        // stretch.
        _fieldsLayout->insertWidget(position++, row);
        // The lambdas capture their own copy of the key rather than the loop's binding, which
        // refers into the controllers container.
        const QString k = key;
        // textEdited, not textChanged, so the setText above does not echo the initial value back
        // into the screen.
        connect(field, &QLineEdit::textEdited, this,
                [this, k](const QString& value) { _screen->_setControllerText(k, value); });
        connect(remove, &QAbstractButton::clicked, this, [this, k] { _screen->_removeField(k); });
        // Tab reaches every field before the actions below them (rows are made after the
        // buttons, which would otherwise come first).
        if (previous) QWidget::setTabOrder(previous, field);
        QWidget::setTabOrder(field, remove);
        previous = remove;
    }
    // The chain ends in close, reject, approve. With no fields, previous is null and the chain
    // simply starts at close.
    if (previous) QWidget::setTabOrder(previous, _close);
    QWidget::setTabOrder(_close, _reject);
    QWidget::setTabOrder(_reject, _approve);
}

bool TriageMetadataPanel::focusFirstField() {
    if (!isVisible()) return false; // the narrow layout shows the page instead
    // Walks the rows in order. The stretch item has no widget, so it is passed over.
    for (int i = 0; i < _fieldsLayout->count(); ++i) {
        QWidget* row = _fieldsLayout->itemAt(i)->widget();
        if (auto* field = row ? row->findChild<QLineEdit*>() : nullptr) {
            field->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

// While a submit is in flight, reject and approve are disabled and approve shows its busy state.
void TriageMetadataPanel::setSubmitting(bool submitting) {
    _reject->setEnabled(!submitting);
    _approve->setEnabled(!submitting);
    _approve->setBusy(submitting);
}

// ---- TriageDetailView ----

TriageDetailView::TriageDetailView(TriageQueueScreen* screen, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("triage_detail_view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The surface colour is given as a function, which lets the panel read the current value of
    // the token when it paints.
    auto* top = new RoundedPanel([] { return DesignTokens::surface; }, nullptr, 0, this);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(8, 8, 8, 8);
    topRow->setSpacing(8);
    auto* back = toolButton(KitIcons::kArrowBack, QStringLiteral("Back to queue"), Ink::Primary, top);
    back->setObjectName(QStringLiteral("detail_back_button"));
    _title = new ThemedText(QString(), AppFonts::heading(15), Ink::Primary, ThemedText::Mode::Elide, top);
    _title->setObjectName(QStringLiteral("detail_title"));
    // The Ignored horizontal policy keeps a long file name from widening the bar; ThemedText
    // elides it instead, and setTitle puts the full name in the tooltip.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* share = toolButton(KitIcons::kShare, QStringLiteral("Share / Copy Triage Summary"), Ink::Secondary, top);
    share->setObjectName(QStringLiteral("detail_share_button"));
    topRow->addWidget(back);
    topRow->addWidget(_title, 1);
    topRow->addWidget(share);
    layout->addWidget(top);
    layout->addWidget(new Divider(this));

    _pager = new TwoPagePager(this);
    _pager->setObjectName(QStringLiteral("detail_pager"));
    layout->addWidget(_pager, 1);

    layout->addWidget(new Divider(this));
    auto* footer = new RoundedPanel([] { return DesignTokens::surface; }, nullptr, 0, this);
    auto* footerRow = new QHBoxLayout(footer);
    // The right end stays clear of the shell's floating feedback button, which sits over
    // the workspace's bottom-right corner.
    footerRow->setContentsMargins(8, 4, kFloatingButtonReach + 4, 4);
    // The left chevron leads to page 0 (PDF) and the right chevron to page 1 (metadata); the
    // button texts name the page each one opens.
    _left = toolButton(KitIcons::kChevronLeft, QStringLiteral("PDF"), Ink::Secondary, footer);
    _left->setObjectName(QStringLiteral("detail_page_left"));
    auto* swipe = new ThemedText(QStringLiteral("Swipe to switch between PDF and metadata"), AppFonts::body(12),
                                 Ink::Muted, ThemedText::Mode::Elide, footer);
    swipe->setAlignment(Qt::AlignCenter);
    swipe->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _right = toolButton(KitIcons::kChevronRight, QStringLiteral("Metadata"), Ink::Secondary, footer);
    _right->setObjectName(QStringLiteral("detail_page_right"));
    footerRow->addWidget(_left);
    footerRow->addWidget(swipe, 1);
    footerRow->addWidget(_right);
    layout->addWidget(footer);

    // The top bar's back and share go straight to the screen; no other state passes through this
    // view.
    connect(back, &QAbstractButton::clicked, this, [screen] { screen->_closeReview(); });
    connect(share, &QAbstractButton::clicked, this, [screen] { screen->_copySummaryToClipboard(); });
    connect(_left, &QAbstractButton::clicked, this, [this] { _pager->setCurrentPage(0); });
    connect(_right, &QAbstractButton::clicked, this, [this] { _pager->setCurrentPage(1); });
    // Only the chevron pointing at the other page is enabled. For example, on page 0 the right
    // chevron works and the left one is disabled.
    auto sync = [this](int page) {
        _left->setEnabled(page == 1);
        _right->setEnabled(page == 0);
    };
    connect(_pager, &TwoPagePager::currentPageChanged, this, sync);
    // Called once for the initial state, assuming the pager starts on page 0.
    sync(0);
}

// The pager receives both panels as its two pages, the PDF as page 0 and the metadata as page 1,
// matching the chevrons.
void TriageDetailView::adopt(QWidget* pdfPanel, QWidget* metadataPanel) { _pager->setPages(pdfPanel, metadataPanel); }

void TriageDetailView::setTitle(const QString& filename) {
    _title->setText(filename);
    // The tooltip carries the full name, because the title text may be elided.
    _title->setToolTip(filename);
}
