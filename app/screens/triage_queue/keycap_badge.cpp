/*
 * Draws a fixed-size key label. sizeHint adds padding and a one-pixel border around the label's
 * width in an 11-point medium mono font. paintEvent fills that area with a rounded box and centred
 * text in theme colours.
 */
#include "screens/triage_queue/keycap_badge.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QPainter>

namespace {
// Padding in pixels between the border and the text, horizontal then vertical.
constexpr int kPadH = 6;
constexpr int kPadV = 2;
} // namespace

KeycapBadge::KeycapBadge(QString label, QWidget* parent) : QWidget(parent), _label(std::move(label)) {
    setObjectName(QStringLiteral("keycap_badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont KeycapBadge::_font() const {
    QFont f = AppFonts::mono(11);
    f.setWeight(QFont::Medium);
    return f;
}

QSize KeycapBadge::sizeHint() const {
    // Example: text 20 pixels wide gives a width of 20 + 2 × (6 + 1) = 34.
    const QFontMetrics fm(_font());
    // 1-pixel border on each side around the padding.
    return QSize(fm.horizontalAdvance(_label) + 2 * (kPadH + 1), fm.height() + 2 * (kPadV + 1));
}

void KeycapBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DesignTokens::surfaceBorder, 1));
    p.setBrush(DesignTokens::surfaceRaised);
    // Insetting by half a pixel puts the 1-pixel pen on pixel centres, so the border stays inside
    // the widget and sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    p.setFont(_font());
    p.setPen(DesignTokens::textSecondary);
    p.drawText(rect(), Qt::AlignCenter, _label);
}
