#include "theme/app_style.h"

#include "theme/app_theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

namespace {

ButtonKind kindOf(const QWidget* w) {
    if (!w) return ButtonKind::Outlined;
    const QString k = w->property(VellumarStyle::kButtonKindProperty).toString();
    if (k == QLatin1String("filled")) return ButtonKind::Filled;
    if (k == QLatin1String("text")) return ButtonKind::Text;
    return ButtonKind::Outlined;
}

bool isCard(const QWidget* w) { return w && w->property(VellumarStyle::kCardProperty).toBool(); }

// Editable multi-line fields get the input look; read-only ones (chat
// transcripts, logs) keep a plain frame.
bool isTextInput(const QWidget* w) {
    if (auto* te = qobject_cast<const QTextEdit*>(w)) return !te->isReadOnly();
    if (auto* pe = qobject_cast<const QPlainTextEdit*>(w)) return !pe->isReadOnly();
    return false;
}

void setDocumentMargin(QAbstractScrollArea* area, int margin) {
    if (auto* te = qobject_cast<QTextEdit*>(area)) te->document()->setDocumentMargin(margin);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(area)) pe->document()->setDocumentMargin(margin);
}

QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(c.alphaF() * a);
    return c;
}

QColor blend(const QColor& base, const QColor& over, qreal amount) {
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                            base.greenF() + (over.greenF() - base.greenF()) * amount,
                            base.blueF() + (over.blueF() - base.blueF()) * amount, base.alphaF());
}

void drawRounded(QPainter* p, QRectF r, qreal radius, const QColor& fill, const QColor& border, qreal width) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (width > 0 && border.alpha() > 0) {
        const qreal inset = width / 2;
        r = r.adjusted(inset, inset, -inset, -inset);
        p->setPen(QPen(border, width));
    } else {
        p->setPen(Qt::NoPen);
    }
    p->setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    p->drawRoundedRect(r, radius, radius);
    p->restore();
}

void drawInput(QPainter* p, const QRect& rect, bool focused, bool enabled) {
    const auto& in = AppTheme::current().input;
    const QColor fill = enabled ? in.fill : withAlpha(in.fill, 0.6);
    if (focused)
        drawRounded(p, rect, in.radius, fill, in.focusBorder, in.focusBorderWidth);
    else
        drawRounded(p, rect, in.radius, fill, enabled ? in.idleBorder : withAlpha(in.idleBorder, 0.5),
                    in.idleBorderWidth);
}

} // namespace

VellumarStyle::VellumarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("vellumar"));
}

void VellumarStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)) widget->setAttribute(Qt::WA_Hover);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area && isTextInput(widget)) {
        // The frame paints the rounded fill; a square viewport fill would cover its corners.
        area->viewport()->setAutoFillBackground(false);
        setDocumentMargin(area, AppTheme::current().input.paddingV);
    }
}

void VellumarStyle::unpolish(QWidget* widget) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area && isTextInput(widget)) {
        area->viewport()->setAutoFillBackground(true);
        setDocumentMargin(area, 4); // the toolkit's default
    }
    QProxyStyle::unpolish(widget);
}

void VellumarStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    switch (element) {
    case PE_PanelButtonCommand: {
        if (!qobject_cast<const QAbstractButton*>(widget)) break;
        const ButtonKind kind = kindOf(widget);
        const ButtonTheme& b = AppTheme::current().button(kind);
        const bool enabled = option->state & State_Enabled;
        const bool down = option->state & (State_Sunken | State_On);
        const bool hover = enabled && (option->state & State_MouseOver);
        QColor fill = b.fill;
        if (kind == ButtonKind::Text) {
            fill = Qt::transparent;
            if (down) fill = withAlpha(b.text, 0.14);
            else if (hover) fill = withAlpha(b.text, 0.08);
        } else if (kind == ButtonKind::Filled) {
            if (down) fill = fill.darker(115);
            else if (hover) fill = fill.lighter(112);
        } else {
            if (down) fill = blend(fill, b.text, 0.12);
            else if (hover) fill = blend(fill, b.text, 0.06);
        }
        if (!enabled) fill = withAlpha(fill, kind == ButtonKind::Filled ? 0.38 : 0.6);
        drawRounded(painter, option->rect, b.radius, fill, enabled ? b.border : withAlpha(b.border, 0.5), b.borderWidth);
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            const auto& in = AppTheme::current().input;
            drawRounded(painter, option->rect, b.radius, Qt::transparent, in.focusBorder, in.focusBorderWidth);
        }
        return;
    }
    case PE_FrameFocusRect:
        // Buttons show keyboard focus in their panel; fields in their border.
        if (qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QToolButton*>(widget)) return;
        break;
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame || frame->lineWidth <= 0 || !qobject_cast<const QLineEdit*>(widget)) break;
        drawInput(painter, option->rect, option->state & State_HasFocus, option->state & State_Enabled);
        return;
    }
    case PE_FrameLineEdit:
        if (qobject_cast<const QLineEdit*>(widget)) return; // drawn with the panel
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void VellumarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    switch (element) {
    case CE_ShapedFrame:
        if (isCard(widget)) {
            const auto& c = AppTheme::current().card;
            drawRounded(painter, option->rect, c.radius, c.fill, c.border, c.borderWidth);
            return;
        }
        if (isTextInput(widget)) {
            drawInput(painter, option->rect, widget->hasFocus(), widget->isEnabled());
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton copy(*button);
            const ButtonTheme& b = AppTheme::current().button(kindOf(widget));
            const QColor text = b.text;
            copy.palette.setColor(QPalette::Active, QPalette::ButtonText, text);
            copy.palette.setColor(QPalette::Inactive, QPalette::ButtonText, text);
            copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(text, 0.45));
            // Icons take the text colour through the palette's WindowText/ButtonText.
            copy.palette.setColor(QPalette::WindowText, text);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize VellumarStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    switch (type) {
    case CT_PushButton: {
        const ButtonTheme& b = AppTheme::current().button(kindOf(widget));
        return QSize(size.width() + 2 * b.paddingH, size.height() + 2 * b.paddingV);
    }
    case CT_LineEdit: {
        if (!qobject_cast<const QLineEdit*>(widget)) break;
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame || frame->lineWidth <= 0) break;
        const auto& in = AppTheme::current().input;
        // The line edit already counts 1 pixel of its own margin on each side.
        return QSize(size.width() + 2 * in.paddingH, size.height() + 2 * (in.paddingV - 1));
    }
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect VellumarStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    if (element == SE_LineEditContents && qobject_cast<const QLineEdit*>(widget)) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0) {
            const int h = AppTheme::current().input.paddingH - 2; // the line edit adds 2 of its own
            return option->rect.adjusted(h, 0, -h, 0);
        }
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

int VellumarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    case PM_ButtonMargin:
        return 0; // the padding of each button kind is added in sizeFromContents
    case PM_DefaultFrameWidth:
        if (isCard(widget)) return 0;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int VellumarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
