#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QPushButton>

#include <functional>

class QVariantAnimation;

// A push button painted in one tone (an ink): outlined or bare (text) with tone-coloured
// text and glyph, or filled with the tone and white text; its busy state turns a small
// spinner in place of the glyph. The tone is read at paint time, so the button follows
// the theme. Focus shows as the primary ring.
class TonedButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Outlined, Filled, Text };
    TonedButton(const QString& text, char16_t glyph, Kind kind, Ink tone, QWidget* parent = nullptr);
    // The Command Center's form until it moves to inks: the tone read from a colour.
    TonedButton(const QString& text, char16_t glyph, Kind kind, const QColor* tone, QWidget* parent = nullptr);
    // While busy a small spinner turns in place of the icon.
    void setBusy(bool busy);
    bool isBusy() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TonedButton(const QString& text, char16_t glyph, Kind kind, std::function<QColor()> tone, QWidget* parent);
    char16_t _glyph;
    Kind _kind;
    std::function<QColor()> _tone;
    QVariantAnimation* _spin = nullptr;
};
