#pragma once

#include <QColor>
#include <QPushButton>

class QVariantAnimation;

// A push button painted in one tone: outlined or bare (text) with tone-coloured text and
// icon, or filled with the tone and white text. Focus shows as the primary ring. The tone
// is a design-token address, read at paint time, so the button follows the theme.
class TonedButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Outlined, Filled, Text };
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
    char16_t _glyph;
    Kind _kind;
    const QColor* _tone;
    QVariantAnimation* _spin = nullptr;
};
