#pragma once

// The small pieces the Command Center's parts are built from. Each is built once and
// updated through setters that do nothing when the value is unchanged, so a rebuild of
// the screen touches only what changed. Painted pieces read the design tokens when they
// paint and follow a theme switch at the next repaint.

#include "theme/app_theme.h"

#include <QAbstractButton>
#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

// A line of text in an ink of the theme (AppTheme::setInk, so it follows a theme
// switch), cut with an ellipsis, or word-wrapped when `wrap` is set.
class TokenText final : public QWidget {
    Q_OBJECT
public:
    TokenText(Ink ink, const QFont& font, QWidget* parent = nullptr, bool wrap = false);
    void setText(const QString& text);
    QString text() const { return _text; }
    void setInk(Ink ink);
    Ink ink() const { return _ink; }
    void setFont(const QFont& font);
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink _ink;
    QFont _font;
    QString _text;
    bool _wrap;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A framed box on `surface` (or another token) with a `surfaceBorder` line.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr, const QColor* fill = nullptr, qreal radius = 12);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QColor* _fill;
    qreal _radius;
};

// A glyph of the icon font in a token colour, 26 px high (crumb separators, empty states).
class GlyphText final : public QWidget {
    Q_OBJECT
public:
    GlyphText(char16_t glyph, int size, const QColor* token, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _glyph;
    int _size;
    const QColor* _token;
};

// A centred icon over one or two lines of text (empty folder, no matching files).
class EmptyState final : public Panel {
    Q_OBJECT
public:
    EmptyState(char16_t icon, const QString& title, const QString& body, bool framed, QWidget* parent = nullptr);
};

// An outlined button whose border can be drawn in `primaryInk` (the open assistant toggle).
class AccentOutlineButton final : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    void setAccent(bool accent);
    bool isAccent() const { return _accent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _accent = false;
};

// A button drawn as a glyph of the icon font in a token colour (refresh, grid/list).
class GlyphButton final : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(char16_t glyph, int pixelSize, QWidget* parent = nullptr);
    void setToken(const QColor* token);
    const QColor* token() const { return _token; }
    void setGlyph(char16_t glyph);
    char16_t glyph() const { return _glyph; }
    // A `surfaceBorder` frame around the glyph (the watcher's pause/resume control).
    void setFramed(bool framed);
    QSize sizeHint() const override { return {_size + 16, _size + 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    char16_t _glyph;
    int _size;
    const QColor* _token;
    bool _hovered = false;
    bool _framed = false;
};
