#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class QAbstractButton;

// Small painted pieces of the start-up screens (landing screen, setup wizard, folder
// dialog). Colours are read from the design tokens when painting or restyling, so a
// theme switch shows at the next repaint.
namespace StartupIcons {
// Material icon code points.
inline constexpr char16_t kSchedule = 0xe8b5;
inline constexpr char16_t kCheckCircle = 0xe86c;
inline constexpr char16_t kWarning = 0xe002;
inline constexpr char16_t kError = 0xe000;
inline constexpr char16_t kRefresh = 0xe5d5;
inline constexpr char16_t kPlay = 0xe037;
inline constexpr char16_t kDownload = 0xf090;
inline constexpr char16_t kBolt = 0xea0b;
inline constexpr char16_t kSparkle = 0xe65f;
inline constexpr char16_t kLayers = 0xe53b;
inline constexpr char16_t kHealth = 0xe1d5;
inline constexpr char16_t kFolderOpen = 0xe2c8;
inline constexpr char16_t kFolder = 0xe2c7;
inline constexpr char16_t kTerminal = 0xeb8e;
inline constexpr char16_t kExpandMore = 0xe5cf;
inline constexpr char16_t kExpandLess = 0xe5ce;
inline constexpr char16_t kArrowForward = 0xe5c8;
inline constexpr char16_t kLightMode = 0xe518;
inline constexpr char16_t kDarkMode = 0xe51c;
inline constexpr char16_t kCheck = 0xe5ca;
inline constexpr char16_t kSettings = 0xe8b8;
inline constexpr char16_t kInfo = 0xe88e;

QString glyph(char16_t codePoint);
// The glyph as an icon for buttons, painted in `color`.
QIcon icon(char16_t codePoint, const QColor& color, int pixelSize = 18);
} // namespace StartupIcons

namespace StartupStyle {
QColor withAlpha(const QColor& color, double opacity);
void setTextColor(QWidget* widget, const QColor& color);
} // namespace StartupStyle

// A rounded box painted from colour callbacks (cards, callouts, tiles).
class RoundedPanel : public QFrame {
    Q_OBJECT
public:
    using ColorFn = std::function<QColor()>;
    explicit RoundedPanel(ColorFn fill, ColorFn border, qreal radius = 12, QWidget* parent = nullptr);
    void setColors(ColorFn fill, ColorFn border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorFn _fill;
    ColorFn _border;
    qreal _radius;
};

// A label on a tint of its colour: fill at 10 %, border at 30 %.
class TintBadge final : public QLabel {
    Q_OBJECT
public:
    explicit TintBadge(QWidget* parent = nullptr);
    void setTint(const QColor& color);
    QColor tint() const { return _tint; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _tint;
};

// Word-wrapped text cut to at most `maxLines` lines, the last one elided; the full text
// is the tooltip when it is cut.
class ClampedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    void setColor(const QColor& color);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList _lines(int width, bool* cut) const;
    int _maxLines;
    QString _text;
    QColor _color;
};

// A glyph of the icon font in one colour.
class GlyphLabel final : public QLabel {
    Q_OBJECT
public:
    GlyphLabel(char16_t codePoint, int pixelSize, QWidget* parent = nullptr);
    void setGlyph(char16_t codePoint);
    void setColor(const QColor& color);
};

// A small rotating arc; animates only while visible.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color;
    QVariantAnimation* _animation = nullptr;
};

// A thin rounded progress bar: a value 0..1, or a sliding segment without one.
class LineProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit LineProgressBar(int height, QWidget* parent = nullptr);
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return _value; }
    bool isIndeterminate() const { return !_value.has_value(); }
    void setColor(const QColor& color);
    QColor color() const { return _color; }
    QSize sizeHint() const override { return {200, _height}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _syncAnimation();
    int _height;
    std::optional<double> _value;
    QColor _color;
    QVariantAnimation* _animation = nullptr;
};

// Shows a turning spinner as a button's icon while started (the busy state of a main button).
class ButtonSpinner final : public QObject {
    Q_OBJECT
public:
    ButtonSpinner(QAbstractButton* button, int pixelSize = 14);
    void start(const QColor& color);
    void stop();
    bool isRunning() const;

private:
    void _paintFrame(qreal angle);
    QAbstractButton* _button;
    int _pixelSize;
    QColor _color;
    QVariantAnimation* _animation = nullptr;
};

// A row that acts as one button (the start-up output header).
class ClickableRow final : public QFrame {
    Q_OBJECT
public:
    explicit ClickableRow(QWidget* parent = nullptr);
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
