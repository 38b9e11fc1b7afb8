/*
 * Draws a push button by hand from one ink, which is read again on each paint. A looping 0 to 360
 * degree animation created in the constructor also serves as the busy flag: setBusy starts or
 * stops it, isBusy checks whether it runs, and while it runs paintEvent draws a turning arc where
 * the glyph would be. sizeHint and paintEvent both count the glyph as 18 pixels plus a 6 pixel
 * gap, so the content centred at paint time fits the hinted width.
 */
#include "widgets/toned_button.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/kit_icons.h"
#include "widgets/ui_kit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

TonedButton::TonedButton(const QString& text, char16_t glyph, Kind kind, Ink tone, QWidget* parent)
    : QPushButton(text, parent), _glyph(glyph), _kind(kind), _tone(tone) {
    setFont(AppFonts::body(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    _spin = loopAnimation(this, 900, 360);
}

void TonedButton::setBusy(bool busy) {
    // Returning early when nothing changes keeps a running spin from restarting at zero.
    if (busy == isBusy()) return;
    if (busy) _spin->start();
    else _spin->stop();
    update();
}

bool TonedButton::isBusy() const { return _spin->state() == QAbstractAnimation::Running; }

QSize TonedButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int icon = _glyph ? 18 + 6 : 0;
    const int padH = _kind == Kind::Text ? 10 : 14;
    // Example: text 60 wide with a glyph in an outlined button gives 60 + 24 + 28 = 112. The
    // height is the font height, at least 18, plus 20.
    return {fm.horizontalAdvance(text()) + icon + 2 * padH, qMax(fm.height(), 18) + 2 * 10};
}

void TonedButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter press a focused button, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TonedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool hover = enabled && underMouse();
    const bool down = isDown();
    const QColor tone = AppTheme::ink(_tone);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill, text, border;
    if (_kind == Kind::Filled) {
        // Pressed darkens the tone and hover lightens it; the text is white on every state.
        fill = down ? tone.darker(115) : hover ? tone.lighter(112) : tone;
        text = Qt::white;
        border = Qt::transparent;
    } else if (_kind == Kind::Text) {
        fill = down    ? AppTheme::withAlpha(tone, 0.14)
               : hover ? AppTheme::withAlpha(tone, 0.08)
                       : QColor(Qt::transparent);
        text = tone;
        border = Qt::transparent;
    } else {
        fill = DesignTokens::surfaceRaised;
        if (down) fill = AppTheme::withAlpha(tone, 0.16);
        else if (hover) fill = AppTheme::withAlpha(tone, 0.08);
        text = tone;
        border = DesignTokens::surfaceBorder;
    }
    // A busy button keeps its full colour: the spinner says why it does not react.
    if (!enabled && !isBusy()) {
        fill = AppTheme::withAlpha(fill, 0.45);
        text = AppTheme::withAlpha(text, 0.45);
    }
    // A transparent border, as on the filled and text kinds, draws no pen, so no outline shows.
    p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 8, 8);
    if (hasFocus()) {
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    const QFontMetrics fm(font());
    const int iconW = _glyph ? 18 + 6 : 0;
    const int contentW = fm.horizontalAdvance(QPushButton::text()) + iconW;
    // The glyph and the text are centred together as one block. x then moves past the icon slot,
    // so the text starts at the same place whether the spinner or the glyph is shown.
    int x = (width() - contentW) / 2;
    p.setPen(text);
    if (_glyph && isBusy()) {
        const QRectF arc(x + 3, (height() - 12) / 2.0, 12, 12);
        p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt arcs take sixteenths of a degree and count counter-clockwise, so negating the angle
        // turns the 270-degree arc clockwise.
        p.drawArc(arc, int(-_spin->currentValue().toReal() * 16), 270 * 16);
        x += iconW;
    } else if (_glyph) {
        p.setFont(AppFonts::icons(18));
        p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, KitIcons::glyph(_glyph));
        x += iconW;
    }
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, QPushButton::text());
}
