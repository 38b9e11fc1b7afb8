#pragma once

#include "theme/design_tokens.h"
#include "theme/theme_mode.h"

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QObject>
#include <QPalette>
#include <QVariant>
#include <optional>

class QAbstractButton;
class QFrame;
class QVariantAnimation;
class QWidget;

// Extra colours that travel with each theme and follow the theme animation.
// The log console and the latest-event card read them.
struct AppThemeExtension {
    QColor tint;
    double tintAmount = 0.0;
    QColor raisedSurface;
    QColor accentInk;
    QColor terminalBackground;
    QColor terminalHeader;
    QColor terminalText;
    QColor terminalMuted;

    static AppThemeExtension forMode(ThemeMode mode);
    // Built from the current DesignTokens: what readers use when no theme is installed.
    static AppThemeExtension fromTokens();

    // Channel-wise a + (b - a) * t for every colour, the same for tintAmount.
    AppThemeExtension lerp(const AppThemeExtension& other, double t) const;
    // Anything that is not an extension (a null pointer, a variant holding
    // something else) leaves this one unchanged.
    AppThemeExtension lerp(const AppThemeExtension* other, double t) const;
    AppThemeExtension lerp(const QVariant& other, double t) const;

    bool operator==(const AppThemeExtension&) const = default;
};
Q_DECLARE_METATYPE(AppThemeExtension)

// One text style: face, size, weight and colour.
struct TextStyle {
    QFont font;
    QColor colour;
};

enum class TextRole { Headline, TitleLarge, TitleMedium, TitleSmall, BodyLarge, BodyMedium, Label };

enum class ButtonKind { Filled, Outlined, Text };

// A themed colour by its role: texts (textPrimary, textSecondary, textMuted, primaryInk,
// the three status colours, white on the brand fill, the terminal's, and the texts laid on a
// document's white page, which stay the same in both themes) and the brand fill. Set once
// with AppTheme::setInk; every theme switch re-applies it, so a view needs no theme
// listener and no palette calls.
enum class Ink {
    Primary,
    Secondary,
    Muted,
    Accent,
    Success,
    Warning,
    Error,
    OnPrimary,
    Brand,
    TerminalText,
    TerminalMuted,
    PageText,
    PageMuted,
    PageError
};

struct ButtonTheme {
    QColor fill; // transparent for text buttons
    QColor text;
    QColor border; // transparent when there is none
    qreal borderWidth = 0;
    int paddingH = 0;
    int paddingV = 0;
    QFont font;
    qreal radius = 8;
};

// A complete look of one mode: colour scheme, text styles, cards, inputs and
// the three button kinds. Built fresh on every call of darkTheme()/lightTheme().
struct ThemeData {
    ThemeMode brightness = ThemeMode::Dark;
    QColor scaffoldBackground;

    struct ColorScheme {
        QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
    } colorScheme;

    AppThemeExtension extension;

    struct TextTheme {
        TextStyle headline, titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, label;
        const TextStyle& operator[](TextRole role) const;
    } textTheme;

    struct CardTheme {
        QColor fill;
        QColor border;
        qreal borderWidth = 1;
        qreal radius = 12;
        qreal elevation = 0;
    } card;

    struct InputTheme {
        QColor fill;
        int paddingH = 12;
        int paddingV = 10;
        TextStyle labelStyle;
        TextStyle hintStyle;
        qreal radius = 8;
        QColor idleBorder;
        qreal idleBorderWidth = 1;
        QColor focusBorder;
        qreal focusBorderWidth = 1.5;
    } input;

    ButtonTheme filledButton, outlinedButton, textButton;
    const ButtonTheme& button(ButtonKind kind) const;

    // The widget palette that carries this look.
    QPalette palette() const;
};

// Tells views that draw with the theme extension to redraw on every frame of
// the theme animation.
class ThemeAnimationNotifier final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void extensionChanged();
};

// Installs the light or dark look app-wide (palette and style, never a re-set
// app-wide stylesheet) and animates between them.
namespace AppTheme {
ThemeData darkTheme();
ThemeData lightTheme();
ThemeData themeFor(ThemeMode mode);

// The installed look (dark until install() runs).
const ThemeData& current();
QPalette palette(ThemeMode mode);

// Applies `mode` at once: palette, proxy style (set once), fonts, text roles.
void install(ThemeMode mode);
// Switches `window` to `mode` with a 200 ms linear cross-fade: the old look
// is grabbed, laid over the window and faded out while the new one is in
// force underneath. Without a visible window it is install().
void animateTo(QWidget* window, ThemeMode mode);
// The running cross-fade, or nullptr (tests drive it with setCurrentTime).
QVariantAnimation* currentAnimation();

// The extension of the installed theme, interpolated while the switch runs;
// none before the first install().
std::optional<AppThemeExtension> currentExtension();
// currentExtension(), else the DesignTokens colours of the same names.
AppThemeExtension extensionOrTokens();
ThemeAnimationNotifier* notifier();

// Marks controls for the style: button kind (default outlined), card frames,
// text styles (font and colour follow the theme).
void setButtonKind(QAbstractButton* button, ButtonKind kind);
void makeCard(QFrame* frame);
void setTextRole(QWidget* widget, TextRole role);

// The text colour of `widget` (window text, text and button text) from now on, in
// every theme. Cheap to call again with the same ink.
void setInk(QWidget* widget, Ink ink);
// The ink's colour in the active theme.
QColor ink(Ink ink);
// `color` with its alpha scaled by `opacity`.
QColor withAlpha(const QColor& color, double opacity);
} // namespace AppTheme
