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
//   - KitDialog for its dialogs (the constructor with a name and title for the usual
//     set-up, addTitle for the title row, layOutConfirmation for a question to confirm),
//     DialogSeam to show them and the file pickers, showNotice (widgets/notices.h) for
//     transient messages;
//   - columnLayout / rowLayout for a box layout with its margins and spacing, kitLabel /
//     wrappedLabel for a label, kitButton / accentButton for a push button,
//     transparentScrollArea for a scrolling column;
//   - PdfPageView (widgets/pdf_page_view.h) to show the pages of a PDF, JobProgressCard
//     (widgets/job_progress_card.h) for a setup job's progress;
//   - ThemedText for every text drawn in an ink (elided, wrapped or clamped), GlyphLabel
//     for a glyph, IconButton for a glyph that acts as a button, TonedButton
//     (widgets/toned_button.h) for a button in one tone with a busy state, KitIcons
//     (widgets/kit_icons.h) for every glyph;
//   - BusySpinner, ButtonSpinner, LineProgressBar, Divider below;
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

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QMargins>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class QBoxLayout;
class QPainter;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

#include "theme/app_theme.h"
#include "widgets/kit_icons.h"

// The shell's floating feedback button: its inset from the workspace's bottom-right
// corner and its size. Controls along the workspace's right and bottom edges keep clear
// of its reach.
inline constexpr int kFloatingButtonInset = 20;
inline constexpr int kFloatingButtonSize = 40;
inline constexpr int kFloatingButtonReach = kFloatingButtonInset + kFloatingButtonSize;

// A label of `text` in `font` and `ink`.
QLabel* kitLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent);
// The same, word-wrapped.
QLabel* wrappedLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent);

// A vertical (column) or horizontal (row) box layout on `owner` (nullptr: one to nest in
// another layout) with `spacing` between its items and `margins` around them.
QVBoxLayout* columnLayout(QWidget* owner, int spacing, const QMargins& margins = {});
QHBoxLayout* rowLayout(QWidget* owner, int spacing, const QMargins& margins = {});

// A push button of `kind` named `name`; with a `glyph`, the glyph (`iconSize` px, in
// `glyphInk`) is its icon.
QPushButton* kitButton(const QString& text, const QString& name, ButtonKind kind, QWidget* parent, char16_t glyph = 0,
                       Ink glyphInk = Ink::Primary, int iconSize = 16);
// A text button in the accent ink and a medium weight (a dialog's Close, a link-like action).
QPushButton* accentButton(const QString& text, const QString& name, QWidget* parent);

// An animation from 0 to `end` in `ms`, round and round; each frame repaints `owner`.
// Started and stopped by its owner (a spinner turns 0 to 360 in 900 ms).
QVariantAnimation* loopAnimation(QWidget* owner, int ms, qreal end = 1.0);

// A rounded box filling `widget`: `fill` inside a 1-pixel `border` line.
void paintRoundedBox(QPainter& p, const QWidget* widget, const QColor& fill, const QColor& border, qreal radius);

// The keyboard focus ring of a custom-painted control (the input focus border), drawn
// only while `w` has focus that came from the keyboard.
void paintFocusRing(QPainter& p, const QWidget* w, qreal radius);

// A frameless vertical scroll area around `content` that shows what lies behind it.
QScrollArea* transparentScrollArea(QWidget* content, QWidget* parent);
void makeTransparentScrollArea(QScrollArea* area, QWidget* content);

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
    // A modal dialog named `name` (its object name) with the window title `title`; a
    // `width` above 0 fixes its width.
    KitDialog(QWidget* parent, const char* name, const QString& title, int width = 0);
    // Adds the title row (see addTitleRow) with `text` in the dialogs' title font; the
    // title is named "dialog_title".
    QLabel* addTitle(QBoxLayout* column, char16_t glyph, const QString& text);

    // Lays the dialog out as a confirmation: `title` over `text` (plain, wrapped) and, at
    // the right, Cancel and `confirm`. Cancel rejects and has the focus, so a stray Return
    // confirms nothing; `confirm` accepts. `textName` and `cancelName` name the text and
    // the Cancel button.
    void layOutConfirmation(QWidget* title, const QString& text, QPushButton* confirm, const QString& textName,
                            const QString& cancelName);
    // Adds a dialog's title row to `column`: `glyph` (22 px, accent ink) and `title`
    // taking the rest of the row.
    static void addTitleRow(QBoxLayout* column, char16_t glyph, QWidget* title);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small filled circle in an ink (a status dot).
class ColorDot final : public QWidget {
    Q_OBJECT
public:
    ColorDot(int diameter, Ink ink, QWidget* parent = nullptr);
    void setInk(Ink ink);
    QColor color() const { return AppTheme::ink(_ink); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink _ink;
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

// Plain text in one ink (never markup; the ink follows every theme switch).
//   Elide: one line, cut with an ellipsis at the right.
//   Wrap:  word-wrapped, as tall as its lines; a word longer than the width wraps anywhere
//          and a line break in the text starts a new line.
//   Clamp: wrapped to at most maxLines lines, the last one elided.
// While the text is cut the full text is the tooltip (unless a tooltip of its own was set).
// Alignment unless set: left, vertically centred in Elide mode and at the top otherwise.
class ThemedText : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Elide, Wrap, Clamp };
    ThemedText(const QString& text, const QFont& font, Ink ink, Mode mode = Mode::Elide, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    void setInk(Ink ink);
    Ink ink() const { return _ink; }
    QColor color() const { return AppTheme::ink(_ink); }
    Mode mode() const { return _mode; }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return _alignment; }
    // Wrap and Clamp: the distance of lines as a multiple of the font's line spacing.
    void setLineHeight(qreal factor);
    // Wrap and Clamp: the widest the text asks to be before it wraps (480 unless set).
    void setWrapWidth(int width);
    // Clamp: the most lines shown (2 unless set).
    void setMaxLines(int lines);
    int maxLines() const { return _maxLines; }
    // Whether the text is cut at the current width.
    bool isCut() const;

    bool hasHeightForWidth() const override { return _mode != Mode::Elide; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QString text;
        qreal y = 0;
        qreal width = 0;
    };
    struct Lines {
        QList<Line> lines;
        int height = 0;
        bool cut = false;
    };
    const Lines& _lines(int width) const;
    void _changed();
    void _syncToolTip();

    QString _text;
    Ink _ink;
    Mode _mode;
    int _maxLines = 2;
    int _wrapWidth = 480;
    qreal _lineHeight = 1.0;
    Qt::Alignment _alignment;
    QString _ownTip; // the tooltip this widget set, to tell it from one set from outside
    mutable int _cachedWidth = -1;
    mutable Lines _cached;
};

// A glyph of the icon font that acts as a button: a square of the glyph's size plus 12
// (setFixedSize to change it), a rounded hover fill (a neutral one, or the glyph's ink
// faintly), the kit's focus ring, and the glyph fainter while disabled. The tooltip set
// with setTip is also its accessible name. Glyph 0 is the theme switch's glyph of the
// moment (KitIcons::themeToggleGlyph).
class IconButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Hover { Neutral, Tinted };
    IconButton(char16_t glyph, int pixelSize, Ink ink, QWidget* parent = nullptr);
    void setGlyph(char16_t glyph);
    char16_t glyph() const;
    void setInk(Ink ink);
    Ink ink() const { return _ink; }
    // The glyph's ink while the pointer is over the button (the same ink unless set).
    void setHoverInk(Ink ink);
    void setHover(Hover hover);
    void setRadius(qreal radius);
    // A surfaceBorder line around the button; `raised` fills it with surfaceRaised.
    void setFramed(bool framed, bool raised = false);
    void setTip(const QString& tip);
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _glyph;
    int _pixelSize;
    Ink _ink;
    std::optional<Ink> _hoverInk;
    Hover _hover = Hover::Neutral;
    qreal _radius = 8;
    bool _framed = false;
    bool _raised = false;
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
    // Stops and gives the button `icon` in place of the spinner.
    void stop(const QIcon& icon);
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
