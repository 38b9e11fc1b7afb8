#include "screens/triage_queue/triage_parts.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

QColor faded(QColor c, qreal opacity) {
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// Lines of `text` wrapped to `width` in `font`.
QList<QTextLine> wrappedLines(QTextLayout& layout, int width) {
    QList<QTextLine> lines;
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.append(line);
    }
    layout.endLayout();
    return lines;
}

} // namespace

// ---- TriageText ----

TriageText::TriageText(const QString& text, const QFont& font, const QColor* colour, QWidget* parent)
    : QWidget(parent), _text(text), _colour(colour) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TriageText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void TriageText::setColour(const QColor* colour) {
    _colour = colour;
    update();
}

void TriageText::setWrap(bool wrap) {
    _wrap = wrap;
    QSizePolicy p = sizePolicy();
    p.setHeightForWidth(wrap);
    // Not Fixed when wrapped: a fixed height is the one-line size hint, which would cut a
    // text the width wraps onto more lines.
    p.setVerticalPolicy(wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    setSizePolicy(p);
    updateGeometry();
}

void TriageText::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

int TriageText::heightForWidth(int width) const {
    if (!_wrap) return QFontMetrics(font()).height();
    QTextLayout layout(_text, font());
    const auto lines = wrappedLines(layout, qMax(1, width));
    qreal h = 0;
    for (const auto& l : lines) h += l.height();
    return qMax(QFontMetrics(font()).height(), int(std::ceil(h)));
}

QSize TriageText::sizeHint() const {
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(_text) + 2;
    if (!_wrap) return {w, fm.height()};
    const int width = qMin(w, 480);
    return {width, heightForWidth(width)};
}

QSize TriageText::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {_wrap ? 60 : qMin(fm.horizontalAdvance(_text) + 2, 40), fm.height()};
}

void TriageText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_colour ? *_colour : palette().color(QPalette::WindowText));
    p.setFont(font());
    if (!_wrap) {
        const QString shown = QFontMetrics(font()).elidedText(_text, Qt::ElideRight, width());
        p.drawText(rect(), int(_alignment) | Qt::TextSingleLine, shown);
        return;
    }
    QTextLayout layout(_text, font());
    const auto lines = wrappedLines(layout, width());
    qreal total = 0;
    for (const auto& l : lines) total += l.height();
    const qreal top = (_alignment & Qt::AlignVCenter) ? (height() - total) / 2 : 0;
    for (const auto& line : lines) {
        qreal x = 0;
        if (_alignment & Qt::AlignHCenter) x = (width() - line.naturalTextWidth()) / 2;
        else if (_alignment & Qt::AlignRight) x = width() - line.naturalTextWidth();
        line.draw(&p, QPointF(x - line.x(), top));
    }
}

// ---- TriageGlyph ----

TriageGlyph::TriageGlyph(char16_t glyph, int pixelSize, const QColor* colour, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _size(pixelSize), _colour(colour) {
    setFixedSize(pixelSize, pixelSize);
}

void TriageGlyph::setColour(const QColor* colour) {
    if (_colour == colour) return;
    _colour = colour;
    update();
}

void TriageGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(AppFonts::icons(_size));
    p.setPen(_colour ? *_colour : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, QString(QChar(_glyph)));
}

// ---- TriageGlyphButton ----

TriageGlyphButton::TriageGlyphButton(char16_t glyph, const QString& toolTip, const QColor* colour, QWidget* parent)
    : QToolButton(parent), _glyph(glyph), _colour(colour) {
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(32, 32);
}

void TriageGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = *_colour;
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(faded(ink, isDown() ? 0.18 : 0.10));
        p.drawRoundedRect(r, 8, 8);
    }
    if (hasFocus()) {
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }
    p.setFont(AppFonts::icons(20));
    p.setPen(isEnabled() ? ink : faded(ink, 0.4));
    p.drawText(rect(), Qt::AlignCenter, QString(QChar(_glyph)));
}

// ---- GlyphLineEdit ----

GlyphLineEdit::GlyphLineEdit(char16_t leadingGlyph, QWidget* parent) : QLineEdit(parent) {
    _leading = new TriageGlyph(leadingGlyph, 18, &DesignTokens::textMuted, this);
    _leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(AppFonts::body(13));
    _place();
}

void GlyphLineEdit::setTrailingButton(TriageGlyphButton* button) {
    _trailing = button;
    button->setParent(this);
    button->setFixedSize(28, 28);
    button->installEventFilter(this);
    _place();
}

void GlyphLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    _place();
}

bool GlyphLineEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _trailing && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) _place();
    return QLineEdit::eventFilter(watched, event);
}

void GlyphLineEdit::_place() {
    _leading->move(10, (height() - _leading->height()) / 2);
    int right = 0;
    if (_trailing) {
        _trailing->move(width() - _trailing->width() - 4, (height() - _trailing->height()) / 2);
        if (!_trailing->isHidden()) right = _trailing->width() + 2;
    }
    setTextMargins(_leading->width() + 6, 0, right, 0);
}

// ---- WrapRow ----

WrapRow::WrapRow(int spacing, QWidget* parent) : QWidget(parent), _spacing(spacing) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

void WrapRow::addWidget(QWidget* widget) {
    widget->setParent(this);
    _items.append(widget);
    widget->show();
    updateGeometry();
}

int WrapRow::_place(int width, bool apply) const {
    // Rows are filled from the start; each row is then pushed to the right edge.
    QList<QList<QWidget*>> rows(1);
    int used = 0;
    for (QWidget* w : _items) {
        if (w->isHidden()) continue;
        const int wWidth = w->sizeHint().width();
        const int need = rows.last().isEmpty() ? wWidth : used + _spacing + wWidth;
        if (!rows.last().isEmpty() && need > width) {
            rows.append(QList<QWidget*>());
            used = wWidth;
        } else {
            used = need;
        }
        rows.last().append(w);
    }
    int y = 0;
    for (const auto& row : rows) {
        if (row.isEmpty()) continue;
        int rowW = 0, rowH = 0;
        for (QWidget* w : row) {
            rowW += w->sizeHint().width() + (rowW ? _spacing : 0);
            rowH = qMax(rowH, w->sizeHint().height());
        }
        if (apply) {
            int x = qMax(0, width - rowW);
            for (QWidget* w : row) {
                const QSize s = w->sizeHint();
                w->setGeometry(x, y + (rowH - s.height()) / 2, qMin(s.width(), width), s.height());
                x += s.width() + _spacing;
            }
        }
        y += rowH + _spacing;
    }
    return qMax(0, y - _spacing);
}

int WrapRow::heightForWidth(int width) const { return _place(width, false); }

QSize WrapRow::sizeHint() const {
    int w = 0;
    for (QWidget* item : _items)
        if (!item->isHidden()) w += item->sizeHint().width() + (w ? _spacing : 0);
    return {w, _place(w, false)};
}

QSize WrapRow::minimumSizeHint() const {
    int w = 0;
    for (QWidget* item : _items)
        if (!item->isHidden()) w = qMax(w, item->sizeHint().width());
    return {w, _place(w, false)};
}

void WrapRow::resizeEvent(QResizeEvent*) { _place(width(), true); }

// ---- TwoPagePager ----

TwoPagePager::TwoPagePager(QWidget* parent) : QWidget(parent) {
    _slide = new QVariantAnimation(this);
    _slide->setDuration(220);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toReal();
        _place();
    });
}

void TwoPagePager::setPages(QWidget* first, QWidget* second) {
    _pages[0] = first;
    _pages[1] = second;
    for (QWidget* page : _pages) {
        page->setParent(this);
        page->show();
    }
    _place();
}

void TwoPagePager::setCurrentPage(int page, bool animated) {
    page = qBound(0, page, 1);
    const bool changed = page != _page;
    _page = page;
    _slide->stop();
    if (animated && isVisible()) {
        _slide->setStartValue(_offset);
        _slide->setEndValue(qreal(page));
        _slide->start();
    } else {
        _offset = page;
        _place();
    }
    if (changed) Q_EMIT currentPageChanged(page);
}

void TwoPagePager::_place() {
    const int w = width();
    for (int i = 0; i < 2; ++i) {
        if (!_pages[i]) continue;
        _pages[i]->setGeometry(int(std::lround((i - _offset) * w)), 0, w, height());
    }
}

void TwoPagePager::resizeEvent(QResizeEvent*) { _place(); }

bool TwoPagePager::event(QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint d = wheel->angleDelta();
        if (std::abs(d.x()) > std::abs(d.y())) {
            _wheelX += d.x();
            if (_wheelX <= -120) setCurrentPage(1);
            if (_wheelX >= 120) setCurrentPage(0);
            if (std::abs(_wheelX) >= 120) _wheelX = 0;
            return true;
        }
    }
    return QWidget::event(event);
}
