#pragma once

#include <QProxyStyle>

// The app's look on top of the Fusion style: the three button kinds, rounded
// cards and input fields with their focus border. Colours come from
// AppTheme::current(), so a theme switch needs only a new palette and a repaint.
class VellumarStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // "filled", "outlined" (the default) or "text" on a QAbstractButton.
    static constexpr const char* kButtonKindProperty = "buttonKind";
    // true on a QFrame drawn as a card.
    static constexpr const char* kCardProperty = "card";
    // true on a QLineEdit filled with the page background instead of the input fill
    // (a locked field).
    static constexpr const char* kInputOnBackgroundProperty = "inputOnBackground";

    VellumarStyle();

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
