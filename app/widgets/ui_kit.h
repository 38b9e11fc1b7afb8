#pragma once

// The shared UI kit: the pieces every screen and dialog is made of, and the pattern
// every screen follows.
//
// A new screen uses:
//   - requests: ApiClient::call (never throws; ApiClient::kNoTimeLimit for none);
//     ApiReply::object() / failure() for a JSON answer and the text of its failure,
//     ApiReply::failureText(fallback) for a refusal shown as "Exception: " + detail;
//     ApiClient::authFailedMessage() for 401 (services/api_client.h);
//   - PollTimer for a repeating status poll (utils/poll_timer.h);
//   - colours: AppTheme::setInk for texts, AppTheme::setButtonKind for buttons,
//     RoundedPanel / TintBadge for tinted boxes, KitIcons::icon for button icons (made
//     once, they follow the theme) — no palette calls and no theme listener of its own;
//   - KitDialog for its dialogs (layOutConfirmation for a question to confirm), DialogSeam
//     to show them and the file pickers,
//     showNotice (widgets/notices.h) for transient messages;
//   - BusySpinner, ButtonSpinner, LineProgressBar, ClampedLabel, GlyphLabel, Divider below;
//     FlowLayout (widgets/flow_layout.h) for button rows that wrap in a narrow window.
//
// Keyboard: every button answers Return and Enter as well as Space, and shows a focus
// ring (the style does both); custom-painted controls draw the same ring with
// paintFocusRing or set the "focusRing" property on a QFrame. Dialogs opened through DialogSeam open
// centred on the main window and fit inside it.
//
// The reference loader is LandingScreen::_pollSystemStatus; an action to copy is
// SetupWizardDialog::_startOllamaService. Each is a QCoro::Task<> that
//   1. starts with `QPointer self(this);` and, where an older answer must lose, takes the
//      generation counter (`const int generation = _bootGeneration;`);
//   2. sets its busy state and refreshes what shows it;
//   3. awaits the request inside try/catch (errorText(e) for the message);
//   4. after every co_await: `if (!self) co_return;` then drops the answer when the
//      generation moved on;
//   5. changes the state, then refreshes only the parts that depend on it.

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class QAbstractButton;
class QPainter;
class QPushButton;

#include "theme/app_theme.h"

// The shell's floating feedback button: its inset from the workspace's bottom-right
// corner and its size. Controls along the workspace's right and bottom edges keep clear
// of its reach.
inline constexpr int kFloatingButtonInset = 20;
inline constexpr int kFloatingButtonSize = 40;
inline constexpr int kFloatingButtonReach = kFloatingButtonInset + kFloatingButtonSize;

// Glyphs of the embedded icon font.
namespace KitIcons {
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
// The glyph as a button icon in `ink`, fainter when disabled. Made once per glyph, ink
// and size; it is painted in the active theme's colour, so it needs no refresh.
QIcon icon(char16_t codePoint, Ink ink, int pixelSize = 18);
// The theme switch's icon: the mode it switches to (light_mode while dark).
QIcon themeToggle(Ink ink, int pixelSize = 20);
} // namespace KitIcons

// The keyboard focus ring of a custom-painted control (the input focus border), drawn
// only while `w` has focus that came from the keyboard.
void paintFocusRing(QPainter& p, const QWidget* w, qreal radius);

// A 1-pixel `surfaceBorder` line.
class Divider final : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A dialog on the `surface` colour of the active theme.
class KitDialog : public QDialog {
    Q_OBJECT
public:
    explicit KitDialog(QWidget* parent = nullptr);

    // Lays the dialog out as a confirmation: `title` over `text` (plain, wrapped) and, at
    // the right, Cancel and `confirm`. Cancel rejects and has the focus, so a stray Return
    // confirms nothing; `confirm` accepts. `textName` and `cancelName` name the text and
    // the Cancel button.
    void layOutConfirmation(QWidget* title, const QString& text, QPushButton* confirm, const QString& textName,
                            const QString& cancelName);

protected:
    void paintEvent(QPaintEvent* event) override;
};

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
    void setTint(Ink ink);
    QColor tint() const { return AppTheme::ink(_tint); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink _tint = Ink::Secondary;
};

// Word-wrapped text cut to at most `maxLines` lines, the last one elided; the full text
// is the tooltip when it is cut.
class ClampedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    void setInk(Ink ink);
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
};

// A glyph of the icon font in one colour.
class GlyphLabel final : public QLabel {
    Q_OBJECT
public:
    GlyphLabel(char16_t codePoint, int pixelSize, QWidget* parent = nullptr);
    GlyphLabel(char16_t codePoint, int pixelSize, Ink ink, QWidget* parent = nullptr);
    void setGlyph(char16_t codePoint);
    void setInk(Ink ink);
};

// A small rotating arc; animates only while visible.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter, QWidget* parent = nullptr);
    void setInk(Ink ink);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    Ink _ink = Ink::Accent;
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
    void setInk(Ink ink);
    QColor color() const { return AppTheme::ink(_ink); }
    QSize sizeHint() const override { return {200, _height}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _syncAnimation();
    int _height;
    std::optional<double> _value;
    Ink _ink = Ink::Brand;
    QVariantAnimation* _animation = nullptr;
};

// Shows a turning spinner as a button's icon while started (the busy state of a main button).
class ButtonSpinner final : public QObject {
    Q_OBJECT
public:
    ButtonSpinner(QAbstractButton* button, int pixelSize = 14);
    void start(Ink ink);
    void stop();
    bool isRunning() const;

private:
    void _paintFrame(qreal angle);
    QAbstractButton* _button;
    int _pixelSize;
    Ink _ink = Ink::OnPrimary;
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

