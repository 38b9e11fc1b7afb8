/*
 * Draws and drives the Dropzone's own widgets: the drop box, the confidence ring, the tinted
 * banner, the OCR badge and the batch header. The painted widgets read their colours from the
 * design tokens or the theme's inks each time they paint, so they follow a theme switch without
 * being told. User actions leave only through signals: DropBox turns a left click released inside
 * it, Return, Enter or Space, and URL drags into clicked, dragEntered, dragLeft and dropped, and
 * changes its look only when the screen calls setDragging. BatchHeader builds its chips again only
 * when the list of names changes, and keeps the checked chip tied to the index the screen passes
 * in.
 */
#include "screens/dropzone/dropzone_parts.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_builders.h"
#include "widgets/ui_kit.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

using AppTheme::withAlpha;

// ---- DropBox ----

DropBox::DropBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropzone_box"));
    // A fixed height with an expanding width lets the box fill the column while paintEvent centres
    // its content against a known height of kHeight pixels.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAcceptDrops(true);
    // StrongFocus lets Tab reach the box, so the keys in keyPressEvent can open the picker and
    // paintEvent can draw the focus ring.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Drop PDF files or browse"));
}

void DropBox::setDragging(bool dragging) {
    // The screen calls this on every rebuild, so an unchanged state returns before it asks for a
    // repaint.
    if (_dragging == dragging) return;
    _dragging = dragging;
    update();
}

QString DropBox::headline() const {
    return _dragging ? QStringLiteral("Release to queue PDF files")
                     : QStringLiteral("Drag & drop PDF files here, or click to browse");
}

QString DropBox::subline() {
    return QStringLiteral("Batch upload supported \u00B7 Processed locally on this computer");
}

QColor DropBox::fill() const { return _dragging ? DesignTokens::surfaceRaised : DesignTokens::surface; }

QColor DropBox::border() const { return _dragging ? DesignTokens::primary : DesignTokens::surfaceBorder; }

char16_t DropBox::icon() const { return _dragging ? KitIcons::kDownloadDone : KitIcons::kUploadFile; }

void DropBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal bw = borderWidth();
    // The stroke straddles the path, so the box is inset by half the pen width to keep the border
    // inside the widget: at 1.5 px while dragging, each side moves in by 0.75.
    const QRectF box = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.setPen(QPen(border(), bw));
    p.setBrush(fill());
    p.drawRoundedRect(box, 12, 12);
    // The ring is skipped while dragging because the primary border already marks the box.
    if (hasFocus() && !_dragging) {
        // Keyboard focus: the primary colour just inside the edge.
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 10, 10);
    }

    // Icon tile, headline and subline, centred one under the other.
    const int tile = 56;
    const int iconSize = 28;
    const QFont headFont = AppFonts::heading(15);
    const QFont subFont = AppFonts::body(12);
    const int headH = QFontMetrics(headFont).height();
    const int subH = QFontMetrics(subFont).height();
    // The stack is the tile, an 18 px gap, the headline, a 6 px gap and the subline. If headH were
    // 20 and subH 16, total would be 116 and y would start at (260 - 116) / 2 = 72.
    const int total = tile + 18 + headH + 6 + subH;
    int y = (height() - total) / 2;
    const QRectF tileRect((width() - tile) / 2.0, y, tile, tile);
    p.setPen(QPen(DesignTokens::surfaceBorder, 1));
    p.setBrush(_dragging ? withAlpha(DesignTokens::primary, 0.12) : DesignTokens::surfaceRaised);
    // The half-pixel inset puts the 1 px stroke on pixel centres, so antialiasing does not smear
    // it across two rows.
    p.drawRoundedRect(tileRect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setFont(AppFonts::icons(iconSize));
    p.setPen(_dragging ? DesignTokens::primaryInk : DesignTokens::textSecondary);
    p.drawText(tileRect, Qt::AlignCenter, QString(QChar(icon())));
    y += tile + 18;

    // The text keeps 16 px clear on each side, and eliding to that width holds each line to a
    // single row.
    const QRect textRect(16, y, width() - 32, headH);
    p.setFont(headFont);
    p.setPen(_dragging ? DesignTokens::primaryInk : DesignTokens::textPrimary);
    p.drawText(textRect, Qt::AlignCenter,
               QFontMetrics(headFont).elidedText(headline(), Qt::ElideRight, textRect.width()));
    y += headH + 6;
    const QRect subRect(16, y, width() - 32, subH);
    p.setFont(subFont);
    p.setPen(DesignTokens::textMuted);
    p.drawText(subRect, Qt::AlignCenter, QFontMetrics(subFont).elidedText(subline(), Qt::ElideRight, subRect.width()));
}

void DropBox::mousePressEvent(QMouseEvent* event) {
    // A press that starts here is recorded, so a release that comes from a press made elsewhere
    // does not count as a click.
    if (event->button() == Qt::LeftButton) _pressed = true;
    QWidget::mousePressEvent(event);
}

void DropBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = _pressed;
    _pressed = false;
    // A click needs both the press and the release on this widget, with the release inside it; a
    // release outside cancels, as on a standard button.
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DropBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored so a held key opens the picker once, and the key is not passed to
        // the base class.
        if (!event->isAutoRepeat()) Q_EMIT clicked();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void DropBox::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted; checking for PDFs and readable files is left to the
    // screen.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT dragEntered();
}

void DropBox::dragMoveEvent(QDragMoveEvent* event) {
    // Each move while the drag still carries URLs accepts the proposed action again.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DropBox::dragLeaveEvent(QDragLeaveEvent* event) {
    // The leave is always reported, so the screen can clear its dragging flag.
    event->accept();
    Q_EMIT dragLeft();
}

void DropBox::dropEvent(QDropEvent* event) {
    // The URLs are passed on as they are, even an empty list; the screen ignores empty drops and
    // drops made while it is processing.
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    Q_EMIT dropped(urls);
}

// ---- ConfidenceRing ----

namespace {
// The ring is 44 px across with a 4 px stroke; sizeHint and paintEvent both measure from these
// constants.
constexpr int kRing = 44;
constexpr qreal kRingThickness = 4;
const QString kConfidenceWord = QStringLiteral("Confidence");
} // namespace

ConfidenceRing::ConfidenceRing(int score, QWidget* parent) : QWidget(parent), _score(score) {
    setObjectName(QStringLiteral("confidence_indicator"));
    // The accessible name is set once from the score given at construction, because the score
    // never changes afterwards.
    setAccessibleName(QStringLiteral("Confidence %1%").arg(score));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The colour switches at 75: a score of 74 is shown in warning, 75 in success.
QColor ConfidenceRing::color() const { return _score < 75 ? DesignTokens::warning : DesignTokens::success; }

QSize ConfidenceRing::sizeHint() const {
    const QFontMetrics label(AppFonts::body(11, QFont::Medium));
    // The width is the ring or the word "Confidence", whichever is wider, plus 2; the height is
    // the ring, a 4 px gap and one line of label.
    return {qMax(kRing, label.horizontalAdvance(kConfidenceWord)) + 2, kRing + 4 + label.height()};
}

void ConfidenceRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is centred horizontally and inset by half the stroke, so the 44 px box holds a 40
    // px ellipse starting 2 px in, and the whole stroke stays inside the box.
    const QRectF ring(QRectF((width() - kRing) / 2.0, 0, kRing, kRing)
                          .adjusted(kRingThickness / 2, kRingThickness / 2, -kRingThickness / 2, -kRingThickness / 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(DesignTokens::surfaceRaised, kRingThickness));
    p.drawEllipse(ring);
    // Clamping keeps the arc within one turn: 130 draws a full circle, and a negative score draws
    // no arc. A score of 75 sweeps 0.75 × 5760 = 4320 sixteenths, which is 270°.
    const qreal fraction = qBound(0.0, _score / 100.0, 1.0);
    if (fraction > 0) {
        p.setPen(QPen(color(), kRingThickness, Qt::SolidLine, Qt::RoundCap));
        // From twelve o'clock, clockwise; Qt counts sixteenths of a degree anticlockwise.
        p.drawArc(ring, 90 * 16, -qRound(fraction * 360 * 16));
    }
    QFont mono = AppFonts::mono(10);
    mono.setWeight(QFont::DemiBold);
    p.setFont(mono);
    p.setPen(color());
    // The percentage is centred in the ring's box before the inset, so it sits in the middle of
    // the circle.
    p.drawText(QRectF((width() - kRing) / 2.0, 0, kRing, kRing), Qt::AlignCenter, label());
    const QFont labelFont = AppFonts::body(11, QFont::Medium);
    p.setFont(labelFont);
    p.setPen(DesignTokens::textMuted);
    p.drawText(QRect(0, kRing + 4, width(), QFontMetrics(labelFont).height()), Qt::AlignHCenter | Qt::AlignTop,
               kConfidenceWord);
}

// ---- DropzoneBanner ----

DropzoneBanner::DropzoneBanner(char16_t icon, Ink tone, Ink text, bool closable, QWidget* parent)
    : QFrame(parent), _tone(tone) {
    // The right margin shrinks from 14 to 8 when a close button ends the row.
    auto* row = rowLayout(this, 10, {14, 12, closable ? 8 : 14, 12});
    row->addWidget(new GlyphLabel(icon, 20, tone, this), 0, Qt::AlignTop);
    _label = kitLabel(QString(), AppFonts::body(13), text, this);
    _label->setObjectName(QStringLiteral("banner_text"));
    _label->setWordWrap(true);
    // The text can be selected so the message can be copied.
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(_label, 1);
    if (closable) {
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("banner_close"));
        _close->setAutoRaise(true);
        _close->setToolTip(QStringLiteral("Dismiss"));
        _close->setAccessibleName(QStringLiteral("Dismiss"));
        _close->setText(KitIcons::glyph(KitIcons::kClose));
        _close->setFont(AppFonts::icons(18));
        _close->setCursor(Qt::PointingHandCursor);
        // The close glyph takes the banner's tone.
        AppTheme::setInk(_close, tone);
        row->addWidget(_close, 0, Qt::AlignTop);
        // The banner does not hide itself; the owner decides what a close means.
        connect(_close, &QAbstractButton::clicked, this, &DropzoneBanner::closeClicked);
    }
}

void DropzoneBanner::setText(const QString& text) { _label->setText(text); }

QString DropzoneBanner::text() const { return _label->text(); }

void DropzoneBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ink = tone();
    // The tone is looked up through the theme when painting, giving an 8% tint for the fill and
    // 30% for the border.
    paintRoundedBox(p, this, withAlpha(ink, 0.08), withAlpha(ink, 0.3), 10);
}

// ---- OcrBadge ----

namespace {
// sizeHint and paintEvent share this font, so the measured width matches the drawn text.
QFont badgeFont() { return AppFonts::body(11, QFont::Medium); }
} // namespace

OcrBadge::OcrBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ocr_badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OcrBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    // The width is an 8 px pad, the 14 px icon, a 4 px gap, the text and an 8 px pad; the height
    // is at least 20.
    return {8 + 14 + 4 + fm.horizontalAdvance(text()) + 8, qMax(20, fm.height() + 4)};
}

void OcrBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ink = DesignTokens::primaryInk;
    paintRoundedBox(p, this, withAlpha(ink, 0.1), withAlpha(ink, 0.3), 6);
    p.setPen(ink);
    p.setFont(AppFonts::icons(14));
    p.drawText(QRect(8, 0, 14, height()), Qt::AlignCenter, KitIcons::glyph(KitIcons::kDocumentScanner));
    p.setFont(badgeFont());
    // The text starts at x = 26, which is the pad, icon and gap measured in sizeHint.
    p.drawText(QRect(8 + 14 + 4, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- BatchHeader ----

BatchHeader::BatchHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("batch_header"));
    auto* column = columnLayout(this, 10);
    auto* row = new QHBoxLayout();
    _label = roleLabel(QString(), TextRole::TitleSmall, this);
    _label->setObjectName(QStringLiteral("batch_label"));
    row->addWidget(_label);
    row->addStretch(1);
    _clear = kitButton(QStringLiteral("Clear queue"), QStringLiteral("clear_queue_button"), ButtonKind::Text, this);
    connect(_clear, &QPushButton::clicked, this, &BatchHeader::clearClicked);
    row->addWidget(_clear);
    column->addLayout(row);
    _chipsBox = new QWidget(this);
    _chipsBox->setObjectName(QStringLiteral("batch_chips"));
    // The FlowLayout installs itself on _chipsBox, wraps the chips onto new lines, and is reached
    // later through layout().
    new FlowLayout(_chipsBox, 8, 8);
    column->addWidget(_chipsBox);
}

void BatchHeader::showQueue(const QStringList& names, int current, bool busy) {
    _current = current;
    // current is zero-based, so current 0 with three names reads "file 1 of 3".
    _label->setText(QStringLiteral("Batch queue: file %1 of %2").arg(current + 1).arg(names.size()));
    _clear->setEnabled(!busy);
    // When the names are the same, the existing chips are kept and only their checked state and
    // enabled state are updated below.
    if (names != _names) {
        _names = names;
        qDeleteAll(_chips);
        _chips.clear();
        for (int i = 0; i < names.size(); ++i) {
            auto* chip = new QPushButton(names[i], _chipsBox);
            chip->setObjectName(QStringLiteral("queue_chip_%1").arg(i));
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setToolTip(names[i]);
            AppTheme::setButtonKind(chip, ButtonKind::Outlined);
            // The chip keeps its checked state from the current file, not from the click.
            connect(chip, &QPushButton::clicked, this, [this, i] {
                // _current is read when the click happens, which undoes the toggle Qt made; the
                // selection moves only when the screen calls showQueue with a new index.
                _chips[i]->setChecked(i == _current);
                Q_EMIT chipClicked(i);
            });
            _chipsBox->layout()->addWidget(chip);
            _chips.append(chip);
        }
    }
    // New chips start unchecked and Outlined, so only the current one is restyled to Filled. An
    // out-of-range current leaves every chip unchecked.
    for (int i = 0; i < _chips.size(); ++i) {
        QPushButton* chip = _chips[i];
        const bool selected = i == current;
        if (chip->isChecked() != selected) {
            chip->setChecked(selected);
            AppTheme::setButtonKind(chip, selected ? ButtonKind::Filled : ButtonKind::Outlined);
        }
        // While busy, every chip is disabled along with Clear queue.
        chip->setEnabled(!busy);
    }
}
