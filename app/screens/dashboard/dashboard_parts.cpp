#include "screens/dashboard/dashboard_parts.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace DashboardPaint;

// ---- TokenText ----

TokenText::TokenText(Ink ink, const QFont& font, QWidget* parent, bool wrap)
    : QWidget(parent), _ink(ink), _font(font), _wrap(wrap) {
    AppTheme::setInk(this, ink);
    setSizePolicy(QSizePolicy::Preferred, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    if (wrap) {
        QSizePolicy sp = sizePolicy();
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
}

void TokenText::setText(const QString& text) {
    if (_text == text) return;
    _text = text;
    updateGeometry();
    update();
}

void TokenText::setInk(Ink ink) {
    if (_ink == ink) return;
    _ink = ink;
    AppTheme::setInk(this, ink);
    update();
}

void TokenText::setFont(const QFont& font) {
    _font = font;
    updateGeometry();
    update();
}

void TokenText::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

QSize TokenText::sizeHint() const {
    const QFontMetrics fm(_font);
    if (_wrap) return {std::min(fm.horizontalAdvance(_text) + 2, 560), heightForWidth(560)};
    return {fm.horizontalAdvance(_text) + 2, fm.height()};
}

QSize TokenText::minimumSizeHint() const {
    const QFontMetrics fm(_font);
    if (_wrap) return {60, fm.height()};
    return {std::min(fm.horizontalAdvance(_text) + 2, 40), fm.height()};
}

int TokenText::heightForWidth(int width) const {
    const QFontMetrics fm(_font);
    if (!_wrap) return fm.height();
    return fm.boundingRect(QRect(0, 0, std::max(width, 1), 100000), int(_alignment) | Qt::TextWordWrap, _text).height();
}

void TokenText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(_font);
    p.setPen(palette().color(QPalette::WindowText));
    if (_wrap) {
        p.drawText(rect(), int(_alignment) | Qt::TextWordWrap, _text);
    } else {
        p.drawText(rect(), int(_alignment), QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width()));
    }
}

// ---- Panel ----

Panel::Panel(QWidget* parent, const QColor* fill, qreal radius)
    : QFrame(parent), _fill(fill ? fill : &DesignTokens::surface), _radius(radius) {}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DashboardPaint::drawFrame(p, QRectF(rect()), *_fill, _radius);
}

// ---- glyph text ----

GlyphText::GlyphText(char16_t glyph, int size, const QColor* token, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _size(size), _token(token) {
    setFixedSize(size + 4, 26);
}

void GlyphText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawGlyph(p, _glyph, QRectF(rect()), *_token, _size);
}

// ---- empty state ----

EmptyState::EmptyState(char16_t icon, const QString& title, const QString& body, bool framed, QWidget* parent)
    : Panel(parent, framed ? nullptr : &DesignTokens::background) {
    if (!framed) setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto* glyph = new GlyphText(icon, 40, &DesignTokens::textMuted, this);
    glyph->setFixedSize(48, 48);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* t = new TokenText(Ink::Primary, AppFonts::heading(12, QFont::Medium), this);
    t->setText(title);
    t->setAlignment(Qt::AlignCenter);
    layout->addWidget(t);
    if (!body.isEmpty()) {
        auto* b = new TokenText(Ink::Secondary, AppFonts::body(10), this, true);
        b->setText(body);
        b->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(b);
    }
}

// ---- glyph button ----

GlyphButton::GlyphButton(char16_t glyph, int pixelSize, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _size(pixelSize), _token(&DesignTokens::textSecondary) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void GlyphButton::setToken(const QColor* token) {
    if (_token == token) return;
    _token = token;
    update();
}

void GlyphButton::setGlyph(char16_t glyph) {
    if (_glyph == glyph) return;
    _glyph = glyph;
    update();
}

void GlyphButton::setFramed(bool framed) {
    if (_framed == framed) return;
    _framed = framed;
    update();
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_framed) {
        p.setPen(QPen(DesignTokens::surfaceBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }
    if (!isEnabled()) p.setOpacity(0.4);
    if (isEnabled() && (_hovered || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(DesignTokens::sidebarItemHover);
        p.drawRoundedRect(r, 8, 8);
    }
    if (hasFocus()) {
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }
    drawGlyph(p, _glyph, QRectF(rect()), *_token, _size);
}

void GlyphButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void GlyphButton::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

// ---- accent outline button ----

void AccentOutlineButton::setAccent(bool accent) {
    if (_accent == accent) return;
    _accent = accent;
    update();
}

void AccentOutlineButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!_accent) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DesignTokens::primaryInk, 1));
    p.setBrush(Qt::NoBrush);
    const qreal radius = AppTheme::current().outlinedButton.radius;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
