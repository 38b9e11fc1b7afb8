#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QPushButton>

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
    // While busy a small spinner turns in place of the icon.
    void setBusy(bool busy);
    bool isBusy() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    char16_t _glyph;
    Kind _kind;
    Ink _tone;
    QVariantAnimation* _spin = nullptr;
};
