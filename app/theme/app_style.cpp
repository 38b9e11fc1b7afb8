/*
 * A QProxyStyle over Fusion that paints push buttons, line edits, editable text areas, cards,
 * check boxes, radio buttons, progress bars, scroll bars and combo boxes with colours read from
 * AppTheme::current() at paint time. Widgets opt in through dynamic properties (button kind, card,
 * input on background, focus ring), which the helpers in the anonymous namespace read. polish sets
 * hover tracking and a shared Return-key filter on buttons and prepares editable text areas. The
 * geometry overrides (subControlRect, sizeFromContents, subElementRect, pixelMetric) use the same
 * constants and theme paddings as the painting code, so sizes and shapes agree. Anything not
 * handled falls through to the base style.
 */
#include "theme/app_style.h"

#include "theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QComboBox>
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

// A null widget, a missing property or any unknown string all give Outlined, so an untagged button
// gets the outlined look.
ButtonKind kindOf(const QWidget* w) {
    if (!w) return ButtonKind::Outlined;
    const QString k = w->property(VellumarStyle::kButtonKindProperty).toString();
    if (k == QLatin1String("filled")) return ButtonKind::Filled;
    if (k == QLatin1String("text")) return ButtonKind::Text;
    return ButtonKind::Outlined;
}

// True only for a non-null widget whose card property converts to true; a missing property reads
// as false.
bool isCard(const QWidget* w) { return w && w->property(VellumarStyle::kCardProperty).toBool(); }

// Editable multi-line fields get the input look; read-only ones (chat
// transcripts, logs) keep a plain frame.
bool isTextInput(const QWidget* w) {
    // Line edits and every other widget type give false here; line edits get their input look
    // through PE_PanelLineEdit instead.
    if (auto* te = qobject_cast<const QTextEdit*>(w)) return !te->isReadOnly();
    if (auto* pe = qobject_cast<const QPlainTextEdit*>(w)) return !pe->isReadOnly();
    return false;
}

// Scroll areas that are neither text edit kind are left unchanged.
void setDocumentMargin(QAbstractScrollArea* area, int margin) {
    if (auto* te = qobject_cast<QTextEdit*>(area)) te->document()->setDocumentMargin(margin);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(area)) pe->document()->setDocumentMargin(margin);
}

using AppTheme::withAlpha;

// Linear mix of the RGB channels only, keeping base's alpha. Example: base red 0.2, over red 1.0,
// amount 0.12 gives 0.2 + 0.8 × 0.12 = 0.296.
QColor blend(const QColor& base, const QColor& over, qreal amount) {
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                            base.greenF() + (over.greenF() - base.greenF()) * amount,
                            base.blueF() + (over.blueF() - base.blueF()) * amount, base.alphaF());
}

// The painter state is saved and restored, so callers keep their pen, brush and hints.
void drawRounded(QPainter* p, QRectF r, qreal radius, const QColor& fill, const QColor& border, qreal width) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The rect is inset by half the pen width so the stroke lies wholly inside r. With width 1 the
    // inset is 0.5 and the line covers exactly the outer pixel row. A zero width or a fully
    // transparent border draws no outline.
    if (width > 0 && border.alpha() > 0) {
        const qreal inset = width / 2;
        r = r.adjusted(inset, inset, -inset, -inset);
        p->setPen(QPen(border, width));
    } else {
        p->setPen(Qt::NoPen);
    }
    // A fully transparent fill draws no brush at all, so only the outline is painted.
    p->setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    p->drawRoundedRect(r, radius, radius);
    p->restore();
}

void drawInput(QPainter* p, const QRect& rect, bool focused, bool enabled, const QWidget* widget = nullptr) {
    const auto& in = AppTheme::current().input;
    // Without a widget, as for combo boxes and text areas, the background fill never applies.
    const bool onBackground = widget && widget->property(VellumarStyle::kInputOnBackgroundProperty).toBool();
    // The background property wins over the disabled state; a disabled field without it gets the
    // input fill at 60% of its alpha.
    const QColor fill = onBackground ? AppTheme::current().scaffoldBackground
                        : enabled    ? in.fill
                                     : withAlpha(in.fill, 0.6);
    // Focus takes the focus border even when disabled; an unfocused disabled field gets the idle
    // border at half alpha.
    if (focused) drawRounded(p, rect, in.radius, fill, in.focusBorder, in.focusBorderWidth);
    else
        drawRounded(p, rect, in.radius, fill, enabled ? in.idleBorder : withAlpha(in.idleBorder, 0.5),
                    in.idleBorderWidth);
}

// A chevron pointing down, centred in `r`.
void drawChevron(QPainter* p, const QRectF& r, const QColor& colour) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // A V 8 px wide and 4 px tall, from 2 above the centre down to 2 below it.
    p->drawPolyline(QPolygonF{{c.x() - 4, c.y() - 2}, {c.x(), c.y() + 2}, {c.x() + 4, c.y() - 2}});
    p->restore();
}

// Return and Enter press the focused button, as Space does: the toolkit's own buttons
// answer only Space outside dialogs, and custom ones not even that. Check boxes and
// radio buttons keep Return for the dialog's default button.
class ReturnPressesButton final : public QObject {
public:
    // Created once, on first use, with qApp as parent, and shared by every polished button.
    static ReturnPressesButton* instance() {
        static ReturnPressesButton* filter = new ReturnPressesButton(qApp);
        return filter;
    }
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad modifier is masked out so keypad Enter still counts; Ctrl+Return or
        // Shift+Return carry other modifiers and pass through untouched.
        if ((key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Disabled or unfocused buttons, and non-buttons, let the key go on to normal handling.
        if (!button || !button->isEnabled() || !button->hasFocus()) return false;
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) return false;
        // Auto-repeats are swallowed without a click, so holding the key clicks once. Returning
        // true consumes the key, so a dialog's default button does not also fire.
        if (!key->isAutoRepeat()) button->animateClick();
        return true;
    }
};

// Widgets marked with this property draw a focus ring when they have keyboard focus.
constexpr const char* kFocusRingProperty = "focusRing";

// Both flags are needed: focus that came from a mouse click leaves State_KeyboardFocusChange unset
// and shows no ring.
bool keyboardFocused(const QStyleOption* option) {
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// The ring uses the input focus border's colour and width with no fill, so it lies over whatever
// was already drawn.
void drawFocusRing(QPainter* p, const QRectF& r, qreal radius) {
    const auto& in = AppTheme::current().input;
    drawRounded(p, r, radius, Qt::transparent, in.focusBorder, in.focusBorderWidth);
}

// Also returned for PM_ScrollBarExtent.
constexpr int kScrollBarExtent = 10;
// Used both as PM_ScrollBarSliderMin and as the lower clamp of the handle in subControlRect.
constexpr int kScrollHandleMin = 24;
// Shared by the arrow rect, the edit-field rect and the combo size hint; they must agree or the
// text runs under the chevron.
constexpr int kComboArrowWidth = 32;

} // namespace

// QProxyStyle takes ownership of the Fusion style it is given.
VellumarStyle::VellumarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("vellumar"));
}

void VellumarStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // WA_Hover makes the widget repaint on enter and leave, so State_MouseOver reaches the hover
    // colours in drawPrimitive.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)) widget->setAttribute(Qt::WA_Hover);
    if (qobject_cast<QAbstractButton*>(widget)) widget->installEventFilter(ReturnPressesButton::instance());
    // Only editable QTextEdit and QPlainTextEdit areas are changed; read-only ones keep the base
    // look.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area && isTextInput(widget)) {
        // The frame paints the rounded fill; a square viewport fill would cover its corners.
        area->viewport()->setAutoFillBackground(false);
        // The document margin equals the input's vertical padding, so text sits inside the rounded
        // frame drawn in CE_ShapedFrame.
        setDocumentMargin(area, AppTheme::current().input.paddingV);
    }
}

// Reverses polish in the opposite order: own changes first, then the base style's unpolish.
void VellumarStyle::unpolish(QWidget* widget) {
    // Called for every widget; removing a filter that was never installed does nothing.
    widget->removeEventFilter(ReturnPressesButton::instance());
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
        // A command panel without a QAbstractButton widget falls through to Fusion.
        if (!qobject_cast<const QAbstractButton*>(widget)) break;
        const ButtonKind kind = kindOf(widget);
        const ButtonTheme& b = AppTheme::current().button(kind);
        const bool enabled = option->state & State_Enabled;
        // State_On counts as down, so a checked toggle button keeps its pressed fill.
        const bool down = option->state & (State_Sunken | State_On);
        // Hover is dropped when disabled, so a disabled button never shows a hover tint.
        const bool hover = enabled && (option->state & State_MouseOver);
        QColor fill = b.fill;
        // Text buttons have no resting fill; pressed and hovered states tint them with their own
        // text colour at 14% and 8% alpha.
        if (kind == ButtonKind::Text) {
            fill = Qt::transparent;
            if (down) fill = withAlpha(b.text, 0.14);
            else if (hover) fill = withAlpha(b.text, 0.08);
        } else if (kind == ButtonKind::Filled) {
            // Filled buttons go 15% darker when pressed and 12% lighter on hover.
            if (down) fill = fill.darker(115);
            else if (hover) fill = fill.lighter(112);
        } else {
            // Outlined buttons move their fill 12% (pressed) or 6% (hover) toward their text
            // colour.
            if (down) fill = blend(fill, b.text, 0.12);
            else if (hover) fill = blend(fill, b.text, 0.06);
        }
        // The disabled fade is applied after the state tints, at 0.38 for filled buttons and 0.6
        // for the others.
        if (!enabled) fill = withAlpha(fill, kind == ButtonKind::Filled ? 0.38 : 0.6);
        drawRounded(painter, option->rect, b.radius, fill, enabled ? b.border : withAlpha(b.border, 0.5),
                    b.borderWidth);
        // The ring is drawn over the panel with the same radius, so it replaces the border
        // visually.
        if (keyboardFocused(option)) drawFocusRing(painter, option->rect, b.radius);
        return;
    }
    case PE_FrameFocusRect:
        // Push buttons show keyboard focus in their panel, fields in their border; the
        // rest (tool buttons, check boxes) get the same ring around their focus area.
        if (qobject_cast<const QPushButton*>(widget)) return;
        // The ring sits 1 px outside the focus area and shows only for keyboard focus.
        if (option->state & State_KeyboardFocusChange)
            drawFocusRing(painter, QRectF(option->rect).adjusted(-1, -1, 1, 1), 6);
        return;
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Frameless line edits, or frames used by other widgets, get the base style's panel.
        if (!frame || frame->lineWidth <= 0 || !qobject_cast<const QLineEdit*>(widget)) break;
        // The widget is passed on so the on-background property is honoured.
        drawInput(painter, option->rect, option->state & State_HasFocus, option->state & State_Enabled, widget);
        return;
    }
    case PE_FrameLineEdit:
        // Returning without drawing avoids a second border over the rounded panel.
        if (qobject_cast<const QLineEdit*>(widget)) return; // drawn with the panel
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        const ThemeData& t = AppTheme::current();
        // The partly checked state counts as on: it gets the filled box and a dash.
        const bool on = option->state & (State_On | State_NoChange);
        const bool enabled = option->state & State_Enabled;
        const bool radio = element == PE_IndicatorRadioButton;
        // With the 18 px indicator metric the 1 px inset leaves a 16 px box; a radio's radius of
        // width/2 (8) makes it a circle, a check box gets corners of 4.
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const qreal radius = radio ? box.width() / 2 : 4;
        // Unchecked boxes use the input fill with a border in the hint colour.
        QColor fill = on ? t.colorScheme.primary : t.input.fill;
        QColor border = on ? t.colorScheme.primary : t.input.hintStyle.colour;
        if (!enabled) {
            fill = withAlpha(fill, 0.4);
            border = withAlpha(border, 0.4);
        }
        drawRounded(painter, box, radius, fill, border, 1.5);
        if (on) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            if (radio) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(QColor(Qt::white));
                // The radio dot's radius is a fifth of the box, 3.2 px for a 16 px box.
                painter->drawEllipse(box.center(), box.width() / 5, box.width() / 5);
            } else if (option->state & State_NoChange) {
                painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
                // A horizontal dash inset 4 px from each side at mid height.
                painter->drawLine(QPointF(box.left() + 4, box.center().y()),
                                  QPointF(box.right() - 4, box.center().y()));
            } else {
                painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const qreal w = box.width();
                // Tick points scale with the box width; for w = 16 they are (4, 8.32), (6.88,
                // 11.2) and (12.16, 5.12) from the box's top left.
                painter->drawPolyline(QPolygonF{{box.left() + w * 0.25, box.top() + w * 0.52},
                                                {box.left() + w * 0.43, box.top() + w * 0.70},
                                                {box.left() + w * 0.76, box.top() + w * 0.32}});
            }
            painter->restore();
        }
        return;
    }
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void VellumarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    switch (element) {
    case CE_ShapedFrame:
        // Checked before the card and input cases, so a focused widget marked focusRing gets only
        // the ring, without its card or input frame. The window's keyboard-focus-change attribute
        // keeps mouse-given focus from showing it.
        if (widget && widget->property(kFocusRingProperty).toBool() && widget->hasFocus() &&
            widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            drawFocusRing(painter, option->rect, 6);
            return;
        }
        if (isCard(widget)) {
            const auto& c = AppTheme::current().card;
            drawRounded(painter, option->rect, c.radius, c.fill, c.border, c.borderWidth);
            return;
        }
        if (isTextInput(widget)) {
            // No widget is passed, so the on-background fill never applies to text areas.
            drawInput(painter, option->rect, widget->hasFocus(), widget->isEnabled());
            return;
        }
        break;
    case CE_ProgressBarGroove:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            const QRectF r = option->rect;
            // A radius of half the shorter side gives pill-shaped ends.
            const qreal radius = qMin(r.height(), r.width()) / 2;
            drawRounded(painter, r, radius, AppTheme::current().extension.raisedSurface, Qt::transparent, 0);
            Q_UNUSED(bar);
            return;
        }
        break;
    case CE_ProgressBarContents:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // A range of zero means an indeterminate bar, which is left to the base style.
            if (bar->minimum == bar->maximum) break; // busy: the base style animates it
            const QRectF r = option->rect;
            // Example: minimum 0, maximum 200, progress 50 give 0.25; a 120 px wide bar then fills
            // 30 px. Values outside the range clamp to 0 or 1.
            const qreal fraction =
                qBound(0.0, qreal(bar->progress - bar->minimum) / (bar->maximum - bar->minimum), 1.0);
            const bool horizontal = bar->state & State_Horizontal;
            QRectF filled = r;
            if (horizontal) filled.setWidth(r.width() * fraction);
            else filled.setTop(r.bottom() - r.height() * fraction);
            // At zero progress the filled rect has no width and nothing is drawn.
            if (filled.isEmpty()) return;
            const qreal radius = qMin(r.height(), r.width()) / 2;
            painter->save();
            QPainterPath clip;
            // Clipping to the groove's rounded outline keeps a short fill inside the pill ends of
            // the groove, which its own corner radius alone would not follow.
            clip.addRoundedRect(r, radius, radius);
            painter->setClipPath(clip);
            drawRounded(painter, filled, radius, AppTheme::current().colorScheme.primary, Qt::transparent, 0);
            painter->restore();
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // A copy of the option carries a palette with the button kind's text colour, so the
            // base style draws the label in it; disabled labels use 45% of that colour's alpha.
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
    default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void VellumarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const {
    switch (control) {
    case CC_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // With no scrollable range nothing is drawn, not even a groove.
            if (bar->maximum == bar->minimum) return;
            const QColor muted = AppTheme::current().input.hintStyle.colour;
            // Only a press on the handle itself counts as active; pressing the page area does not.
            const bool active = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
            const bool hover = (bar->state & State_MouseOver);
            // Only the handle is painted: inset 2 px inside its slot, pill shaped, at 0.8 alpha
            // while dragged, 0.6 on hover and 0.4 otherwise.
            const QRectF handle =
                QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(2, 2, -2, -2);
            const qreal radius = qMin(handle.width(), handle.height()) / 2;
            drawRounded(painter, handle, radius,
                        withAlpha(muted, active  ? 0.8
                                         : hover ? 0.6
                                                 : 0.4),
                        Qt::transparent, 0);
            return;
        }
        break;
    case CC_ComboBox:
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            const bool enabled = combo->state & State_Enabled;
            // State_On (popup open) also counts as focused, so the field keeps its focus border
            // while the list is shown.
            const bool focused = (combo->state & State_HasFocus) || (combo->state & State_On);
            // Frameless combo boxes get no field background, only the chevron.
            if (combo->frame) drawInput(painter, combo->rect, focused, enabled);
            // The arrow rect comes from this style's own subControlRect, 32 px at the right edge.
            const QRect arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
            const QColor ink = AppTheme::current().textTheme.bodyMedium.colour;
            drawChevron(painter, arrow, enabled ? ink : withAlpha(ink, 0.45));
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect VellumarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                                    const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // No step buttons: the groove is the whole bar.
            const QRect r = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            const int range = bar->maximum - bar->minimum;
            // The handle's length is the page's share of range plus page. Example: length 200,
            // minimum 0, maximum 300, pageStep 100 give 200 × 100 / 400 = 50. A zero range gives
            // the whole length; qint64 keeps length × pageStep from overflowing int.
            int handle = range > 0 ? int(qint64(length) * bar->pageStep / (range + bar->pageStep)) : length;
            // The lower bound is min(24, length), so a bar shorter than 24 px still has a valid
            // bound and gets a handle as long as the bar.
            handle = qBound(qMin(kScrollHandleMin, length), handle, length);
            // The handle's offset spans length − handle, flipped when upsideDown is set.
            // Continuing the example, sliderPosition 150 gives 150 / 300 × 150 = 75.
            const int pos = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                                    bar->upsideDown);
            auto span = [&](int from, int len) {
                return horizontal ? QRect(r.x() + from, r.y(), len, r.height())
                                  : QRect(r.x(), r.y() + from, r.width(), len);
            };
            switch (sc) {
            case SC_ScrollBarAddLine:
            // Empty rects mean there are no step buttons to draw or hit.
            case SC_ScrollBarSubLine: return QRect();
            case SC_ScrollBarGroove: return r;
            case SC_ScrollBarSlider: return span(pos, handle);
            // The page areas are the parts before and after the handle; with the example, SubPage
            // is 0–75 and AddPage starts at 125 with length 75.
            case SC_ScrollBarSubPage: return span(0, pos);
            case SC_ScrollBarAddPage: return span(pos + handle, length - pos - handle);
            default: break;
            }
        }
    }
    if (control == CC_ComboBox) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            const QRect r = combo->rect;
            const int padH = AppTheme::current().input.paddingH;
            switch (sc) {
            case SC_ComboBoxFrame: return r;
            // r.right() is x + width − 1, so adding 1 makes the 32 px arrow end exactly at the
            // right edge.
            case SC_ComboBoxArrow: return QRect(r.right() - kComboArrowWidth + 1, r.y(), kComboArrowWidth, r.height());
            // The edit field keeps the horizontal input padding on the left, 2 px top and bottom,
            // and stops where the arrow begins.
            case SC_ComboBoxEditField: return r.adjusted(padH, 2, -kComboArrowWidth, -2);
            // The popup is placed against the whole field.
            case SC_ComboBoxListBoxPopup: return r;
            default: break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, sc, widget);
}

QSize VellumarStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    switch (type) {
    case CT_PushButton: {
        const ButtonTheme& b = AppTheme::current().button(kindOf(widget));
        // PM_ButtonMargin is 0, so this padding is the only space around the label. Example: a
        // 60×16 label with paddingH 16 and paddingV 10 gives 92×36.
        return QSize(size.width() + 2 * b.paddingH, size.height() + 2 * b.paddingV);
    }
    case CT_ComboBox: {
        const auto& in = AppTheme::current().input;
        // The height is at least one line of the widget's font; without a widget the given height
        // is used.
        const int text = widget ? widget->fontMetrics().height() : size.height();
        // A few pixels over the text: the label is drawn inset by one on each side.
        return QSize(size.width() + in.paddingH + kComboArrowWidth + 4, qMax(size.height(), text) + 2 * in.paddingV);
    }
    case CT_LineEdit: {
        // Only framed line edits are resized; frameless ones keep the base size.
        if (!qobject_cast<const QLineEdit*>(widget)) break;
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame || frame->lineWidth <= 0) break;
        const auto& in = AppTheme::current().input;
        // The line edit already counts 1 pixel of its own margin on each side.
        return QSize(size.width() + 2 * in.paddingH, size.height() + 2 * (in.paddingV - 1));
    }
    default: break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect VellumarStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    if (element == SE_LineEditContents && qobject_cast<const QLineEdit*>(widget)) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0) {
            const int h = AppTheme::current().input.paddingH - 2; // the line edit adds 2 of its own
            // Only left and right are inset; the height stays the line edit's own.
            return option->rect.adjusted(h, 0, -h, 0);
        }
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

int VellumarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ButtonShiftHorizontal:
    // Zero shift keeps labels still when a button is pressed.
    case PM_ButtonShiftVertical: return 0;
    case PM_ButtonMargin: return 0; // the padding of each button kind is added in sizeFromContents
    case PM_DefaultFrameWidth:
        // Cards reserve no frame width; their outline is drawn inside the rect in CE_ShapedFrame.
        if (isCard(widget)) return 0;
        break;
    case PM_ScrollBarExtent: return kScrollBarExtent;
    case PM_ScrollBarSliderMin: return kScrollHandleMin;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    // 18 px matches the 16 px box that drawPrimitive insets by 1 on each side.
    case PM_ExclusiveIndicatorHeight: return 18;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int VellumarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    // Dialog button boxes show no icons on their buttons.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    // Scroll bars are not transient: they are always laid out at their full extent.
    if (hint == SH_ScrollBar_Transient) return 0;
    if (hint == SH_ComboBox_Popup) return 0; // a plain list below the field
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
