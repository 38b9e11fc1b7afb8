/*
 * Builds ThemeData for dark or light mode from DesignTokens and keeps the installed theme and any
 * running cross-fade in one function-static state. install puts the look into effect: it sets
 * VellumarStyle if needed, the application fonts on first use and the palette, and reapplies the
 * text roles and inks that setTextRole and setInk stored as widget properties. animateTo lays a
 * snapshot of the window's last frame over it, installs the new theme underneath and fades the
 * snapshot out over 200 ms. Each step emits extensionChanged, and currentExtension then returns
 * colours mixed between the old and the new extension.
 */
#include "theme/app_theme.h"

#include "theme/app_style.h"
#include "theme/fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

// fromRgba reads alpha from the top byte, so the 0xFF-prefixed literals below are opaque.
QColor rgba(QRgb v) { return QColor::fromRgba(v); }

QColor lerpColour(const QColor& a, const QColor& b, double t) {
    // Each channel is rounded and clamped to 0–255. Example: 0 to 255 at t = 0.5 gives
    // qRound(127.5) = 128.
    auto ch = [t](int x, int y) { return qBound(0, qRound(x + (y - x) * t), 255); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

TextStyle style(QFont font, QRgb colour) { return TextStyle{std::move(font), rgba(colour)}; }

ThemeData buildTheme(ThemeMode mode) {
    const bool dark = mode == ThemeMode::Dark;
    // token resolves a design token in the requested mode; pick chooses the dark or the light
    // literal.
    auto token = [mode](const QColor& t) { return DesignTokens::inMode(t, mode); };
    auto pick = [dark](QRgb d, QRgb l) { return rgba(dark ? d : l); };
    const QRgb text = token(DesignTokens::textPrimary).rgba();
    const QRgb secondaryText = token(DesignTokens::textSecondary).rgba();
    const QRgb hint = token(DesignTokens::textMuted).rgba();
    const QColor border = token(DesignTokens::surfaceBorder);
    const QColor raised = token(DesignTokens::surfaceRaised);
    const QColor primary = token(DesignTokens::primary);

    ThemeData t;
    t.brightness = mode;
    t.scaffoldBackground = token(DesignTokens::background);
    t.colorScheme = {primary,
                     pick(0xFF000000, 0xFFFFFFFF),
                     token(DesignTokens::primaryInk),
                     rgba(0xFF000000),
                     token(DesignTokens::error),
                     pick(0xFF000000, 0xFFFFFFFF),
                     token(DesignTokens::surface),
                     pick(0xFFFFFFFF, 0xFF000000)};
    // The extension is built for the same mode, so its colours match the rest of this theme.
    t.extension = AppThemeExtension::forMode(mode);

    t.textTheme.headline = style(AppFonts::heading(24, QFont::Medium), text);
    t.textTheme.titleLarge = style(AppFonts::heading(18, QFont::Medium), text);
    t.textTheme.titleMedium = style(AppFonts::heading(15, QFont::Medium), text);
    t.textTheme.titleSmall = style(AppFonts::heading(13, QFont::Medium), text);
    t.textTheme.bodyLarge = style(AppFonts::body(14), text);
    t.textTheme.bodyMedium = style(AppFonts::body(13), secondaryText);
    t.textTheme.label = style(AppFonts::body(12, QFont::Medium), secondaryText);

    t.card.fill = token(DesignTokens::surface);
    t.card.border = border;

    t.input.fill = raised;
    t.input.labelStyle = style(AppFonts::body(13), secondaryText);
    t.input.hintStyle = style(AppFonts::body(13), hint);
    t.input.idleBorder = border;
    t.input.focusBorder = primary;

    const QFont buttonFont = AppFonts::body(13, QFont::Medium);
    t.filledButton = {primary, rgba(0xFFFFFFFF), QColor(Qt::transparent), 0, 16, 10, buttonFont, 8};
    t.outlinedButton = {raised, rgba(text), border, 1, 14, 10, buttonFont, 8};
    t.textButton = {QColor(Qt::transparent), rgba(secondaryText), QColor(Qt::transparent), 0, 12, 8, buttonFont, 8};
    return t;
}

// State of the installed look and of the running cross-fade.
struct ThemeState {
    // Until install runs this holds the dark theme, and installed stays false, so currentExtension
    // returns nothing. progress is 1 whenever no fade is running; the QPointers read as null once
    // their objects are deleted.
    ThemeData current = buildTheme(ThemeMode::Dark);
    bool installed = false;
    QPointer<QVariantAnimation> animation;
    QPointer<QWidget> overlay;
    AppThemeExtension fadeFrom;
    double progress = 1.0;
};

ThemeState& state() {
    // Constructed on first use and shared by every function in this file.
    static ThemeState s;
    return s;
}

// These properties keep the role and ink as ints on the widget so each later install can reapply
// them.
const char* const kTextRoleProperty = "vellumarTextRole";
const char* const kInkProperty = "vellumarInk";

void applyInk(QWidget* w, Ink ink) {
    const QColor c = AppTheme::ink(ink);
    QPalette p = w->palette();
    // Nothing is set when all three roles already match, so an install that changes nothing leaves
    // the widget's palette untouched.
    if (p.color(QPalette::WindowText) == c && p.color(QPalette::Text) == c && p.color(QPalette::ButtonText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

void applyTextRole(QWidget* w, TextRole role) {
    // Font and colour come from the installed theme; ButtonText is left as it is.
    const TextStyle& s = state().current.textTheme[role];
    w->setFont(s.font);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, s.colour);
    p.setColor(QPalette::Text, s.colour);
    w->setPalette(p);
}

// The last frame as it is on screen, without repainting: the tokens may
// already hold the new mode's colours when the switch starts.
QPixmap lastFrame(QWidget* window) {
    // With a raster backing store whose image covers the window, its top-left window-sized region
    // is copied at the device pixel ratio, e.g. 1600×1200 for an 800×600 window at ratio 2.
    // Otherwise grab() renders the window afresh.
    if (QBackingStore* store = window->backingStore()) {
        QPaintDevice* device = store->paintDevice();
        if (device && device->devType() == QInternal::Image) {
            const QImage* image = static_cast<const QImage*>(device);
            const qreal dpr = window->devicePixelRatioF();
            const QSize wanted = window->size() * dpr;
            if (!image->isNull() && image->width() >= wanted.width() && image->height() >= wanted.height()) {
                QPixmap pix = QPixmap::fromImage(image->copy(QRect(QPoint(0, 0), wanted)));
                pix.setDevicePixelRatio(dpr);
                return pix;
            }
        }
    }
    return window->grab();
}

// The old look laid over the window while it fades out.
class FadeOverlay final : public QWidget {
public:
    // A child covering the window's rect, ignoring the mouse and without system background, so
    // only the snapshot is painted.
    FadeOverlay(QWidget* window, QPixmap snapshot) : QWidget(window), _snapshot(std::move(snapshot)) {
        setObjectName(QStringLiteral("theme_fade_overlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
    }
    void setOpacity(qreal o) {
        _opacity = o;
        update();
    }
    qreal opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The opacity applies to the whole snapshot; 1.0 shows the old look fully, 0 hides it.
        p.setOpacity(_opacity);
        p.drawPixmap(0, 0, _snapshot);
    }

private:
    QPixmap _snapshot;
    qreal _opacity = 1.0;
};

// Does nothing harmful when no fade runs. The pointer is cleared before stop, so code run while
// stopping sees no running animation; progress returns to 1 so currentExtension gives the
// installed extension.
void finishAnimation() {
    ThemeState& s = state();
    if (s.animation) {
        QVariantAnimation* a = s.animation;
        s.animation = nullptr;
        a->stop();
        a->deleteLater();
    }
    if (s.overlay) {
        s.overlay->hide();
        s.overlay->deleteLater();
        s.overlay = nullptr;
    }
    s.progress = 1.0;
}

} // namespace

// ---- AppThemeExtension ----

namespace {
// The extension's colours, each token read through `read`.
template <typename Read>
AppThemeExtension extensionOf(Read read) {
    // Tint is transparent with amount 0 in every mode; the other colours come from the tokens.
    return AppThemeExtension{rgba(0x00000000),
                             0.0,
                             read(DesignTokens::surfaceRaised),
                             read(DesignTokens::primaryInk),
                             read(DesignTokens::terminalBackground),
                             read(DesignTokens::terminalHeader),
                             read(DesignTokens::terminalText),
                             read(DesignTokens::terminalMuted)};
}
} // namespace

AppThemeExtension AppThemeExtension::forMode(ThemeMode mode) {
    // Resolves each token in the given mode rather than reading it as it stands, as fromTokens
    // does.
    return extensionOf([mode](const QColor& token) { return DesignTokens::inMode(token, mode); });
}

AppThemeExtension AppThemeExtension::fromTokens() {
    return extensionOf([](const QColor& token) { return token; });
}

AppThemeExtension AppThemeExtension::lerp(const AppThemeExtension& o, double t) const {
    // t = 0 gives this extension, t = 1 gives o; colours use lerpColour, tintAmount a plain linear
    // mix.
    return AppThemeExtension{lerpColour(tint, o.tint, t),
                             tintAmount + (o.tintAmount - tintAmount) * t,
                             lerpColour(raisedSurface, o.raisedSurface, t),
                             lerpColour(accentInk, o.accentInk, t),
                             lerpColour(terminalBackground, o.terminalBackground, t),
                             lerpColour(terminalHeader, o.terminalHeader, t),
                             lerpColour(terminalText, o.terminalText, t),
                             lerpColour(terminalMuted, o.terminalMuted, t)};
}

AppThemeExtension AppThemeExtension::lerp(const AppThemeExtension* other, double t) const {
    // A null pointer returns this extension unchanged.
    return other ? lerp(*other, t) : *this;
}

AppThemeExtension AppThemeExtension::lerp(const QVariant& other, double t) const {
    // A variant not holding an AppThemeExtension returns this extension unchanged.
    if (other.metaType() != QMetaType::fromType<AppThemeExtension>()) return *this;
    return lerp(other.value<AppThemeExtension>(), t);
}

// ---- ThemeData ----

const TextStyle& ThemeData::TextTheme::operator[](TextRole role) const {
    switch (role) {
    case TextRole::Headline: return headline;
    case TextRole::TitleLarge: return titleLarge;
    case TextRole::TitleMedium: return titleMedium;
    case TextRole::TitleSmall: return titleSmall;
    case TextRole::BodyLarge: return bodyLarge;
    case TextRole::BodyMedium: return bodyMedium;
    // Label, and any value outside the listed roles, return the label style.
    case TextRole::Label: break;
    }
    return label;
}

const ButtonTheme& ThemeData::button(ButtonKind kind) const {
    switch (kind) {
    case ButtonKind::Filled: return filledButton;
    case ButtonKind::Text: return textButton;
    // Outlined, and any value outside the listed kinds, return the outlined style.
    case ButtonKind::Outlined: break;
    }
    return outlinedButton;
}

QPalette ThemeData::palette() const {
    const bool dark = brightness == ThemeMode::Dark;
    const QColor text = textTheme.bodyLarge.colour;
    const QColor muted = input.hintStyle.colour;
    QPalette p;
    // All three groups get the same colours except the text roles, which use the hint colour when
    // disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, scaffoldBackground);
        p.setColor(g, QPalette::WindowText, off ? muted : text);
        p.setColor(g, QPalette::Base, input.fill);
        p.setColor(g, QPalette::AlternateBase, colorScheme.surface);
        p.setColor(g, QPalette::Text, off ? muted : text);
        p.setColor(g, QPalette::PlaceholderText, muted);
        p.setColor(g, QPalette::Button, outlinedButton.fill);
        p.setColor(g, QPalette::ButtonText, off ? muted : outlinedButton.text);
        p.setColor(g, QPalette::BrightText, colorScheme.error);
        p.setColor(g, QPalette::Highlight, colorScheme.primary);
        p.setColor(g, QPalette::HighlightedText, QColor(Qt::white));
        p.setColor(g, QPalette::Link, extension.accentInk);
        p.setColor(g, QPalette::LinkVisited, extension.accentInk);
        p.setColor(g, QPalette::ToolTipBase, extension.raisedSurface);
        p.setColor(g, QPalette::ToolTipText, text);
        // Bevel roles: borders and separators of the base style.
        p.setColor(g, QPalette::Light, dark ? QColor(0xFF2C2C31) : QColor(0xFFFFFFFF));
        p.setColor(g, QPalette::Midlight, extension.raisedSurface);
        p.setColor(g, QPalette::Mid, dark ? QColor(0xFF3A3A40) : QColor(0xFFD4D4D8));
        p.setColor(g, QPalette::Dark, dark ? QColor(0xFF0F0F11) : QColor(0xFFA1A1AA));
        p.setColor(g, QPalette::Shadow, QColor(0xFF000000));
    }
    return p;
}

// ---- AppTheme ----

ThemeData AppTheme::darkTheme() { return buildTheme(ThemeMode::Dark); }
// Each call builds a fresh theme; nothing is cached.
ThemeData AppTheme::lightTheme() { return buildTheme(ThemeMode::Light); }
ThemeData AppTheme::themeFor(ThemeMode mode) { return buildTheme(mode); }
const ThemeData& AppTheme::current() { return state().current; }
QPalette AppTheme::palette(ThemeMode mode) { return buildTheme(mode).palette(); }

void AppTheme::install(ThemeMode mode) {
    ThemeState& s = state();
    const bool first = !s.installed;
    s.current = buildTheme(mode);
    s.installed = true;
    if (qApp) {
        if (!qobject_cast<VellumarStyle*>(QApplication::style())) QApplication::setStyle(new VellumarStyle());
        // Fonts are set only on the first install, so later switches leave the application fonts
        // as they are.
        if (first) {
            QApplication::setFont(s.current.textTheme.bodyMedium.font);
            QApplication::setFont(s.current.filledButton.font, "QAbstractButton");
        }
        // Every widget is walked after the palette so tagged widgets get their role and ink
        // colours back over the new palette.
        QApplication::setPalette(s.current.palette());
        for (QWidget* w : QApplication::allWidgets()) {
            const QVariant role = w->property(kTextRoleProperty);
            if (role.isValid()) applyTextRole(w, TextRole(role.toInt()));
            const QVariant ink = w->property(kInkProperty);
            if (ink.isValid()) applyInk(w, Ink(ink.toInt()));
        }
    }
    // Emitted even when there is no application object.
    Q_EMIT notifier()->extensionChanged();
}

void AppTheme::animateTo(QWidget* window, ThemeMode mode) {
    ThemeState& s = state();
    window = window ? window->window() : nullptr;
    // A missing or hidden window, or no application object, installs at once without a fade.
    if (!window || !window->isVisible() || !qApp) {
        finishAnimation();
        install(mode);
        return;
    }
    // A switch during a switch starts from the colours in force right now.
    const AppThemeExtension from = extensionOrTokens();
    finishAnimation();

    // The overlay is created and shown before install, so the first repaint in the new colours is
    // hidden under the old frame.
    auto* overlay = new FadeOverlay(window, lastFrame(window));
    overlay->show();
    overlay->raise();
    s.overlay = overlay;
    s.fadeFrom = from;
    s.progress = 0.0;
    install(mode);

    // Parented to the overlay, so deleting the overlay also deletes the animation.
    auto* animation = new QVariantAnimation(overlay);
    animation->setDuration(200);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::Linear);
    s.animation = animation;
    // Example: a value of 0.25 leaves the overlay at 0.75 opacity and the extension a quarter of
    // the way to the new one.
    QObject::connect(animation, &QVariantAnimation::valueChanged, overlay, [overlay](const QVariant& v) {
        state().progress = v.toDouble();
        overlay->setOpacity(1.0 - state().progress);
        Q_EMIT notifier()->extensionChanged();
    });
    // Cleanup runs before the signal, so listeners read the final extension with no fade in
    // progress.
    QObject::connect(animation, &QVariantAnimation::finished, overlay, [] {
        finishAnimation();
        Q_EMIT notifier()->extensionChanged();
    });
    animation->start();
}

QVariantAnimation* AppTheme::currentAnimation() { return state().animation; }

std::optional<AppThemeExtension> AppTheme::currentExtension() {
    const ThemeState& s = state();
    if (!s.installed) return std::nullopt;
    // During a fade, the colours are mixed from fadeFrom toward the installed extension by
    // progress.
    if (s.animation) return s.fadeFrom.lerp(s.current.extension, s.progress);
    return s.current.extension;
}

// Before any install the raw tokens are used.
AppThemeExtension AppTheme::extensionOrTokens() { return currentExtension().value_or(AppThemeExtension::fromTokens()); }

ThemeAnimationNotifier* AppTheme::notifier() {
    static ThemeAnimationNotifier n;
    return &n;
}

void AppTheme::setButtonKind(QAbstractButton* button, ButtonKind kind) {
    // The name is picked by int(kind), which relies on ButtonKind's numeric order being Filled,
    // Outlined, Text.
    static const char* const names[] = {"filled", "outlined", "text"};
    button->setProperty(VellumarStyle::kButtonKindProperty, QString::fromLatin1(names[int(kind)]));
    // The kind decides the padding in sizeFromContents, so the size hint must be recomputed.
    button->updateGeometry();
    button->update();
}

void AppTheme::makeCard(QFrame* frame) {
    frame->setProperty(VellumarStyle::kCardProperty, true);
    // The card flag also gives the frame a width of 0 through pixelMetric.
    frame->setFrameShape(QFrame::NoFrame);
    frame->update();
}

void AppTheme::setTextRole(QWidget* widget, TextRole role) {
    // Stored first so that later installs reapply the role.
    widget->setProperty(kTextRoleProperty, int(role));
    applyTextRole(widget, role);
}

// Reads DesignTokens directly rather than the installed ThemeData. The Page inks are fixed colours
// in every mode; OnPrimary and any unlisted value give white.
QColor AppTheme::ink(Ink ink) {
    switch (ink) {
    case Ink::Primary: return DesignTokens::textPrimary;
    case Ink::Secondary: return DesignTokens::textSecondary;
    case Ink::Muted: return DesignTokens::textMuted;
    case Ink::Accent: return DesignTokens::primaryInk;
    case Ink::Success: return DesignTokens::success;
    case Ink::Warning: return DesignTokens::warning;
    case Ink::Error: return DesignTokens::error;
    case Ink::Brand: return DesignTokens::primary;
    case Ink::TerminalText: return DesignTokens::terminalText;
    case Ink::TerminalMuted: return DesignTokens::terminalMuted;
    case Ink::PageText: return QColor(0xFF52525B);
    case Ink::PageMuted: return QColor(0xFF6E6E77);
    case Ink::PageError: return QColor(0xFFDC2626);
    case Ink::OnPrimary: break;
    }
    return QColor(Qt::white);
}

void AppTheme::setInk(QWidget* widget, Ink ink) {
    widget->setProperty(kInkProperty, int(ink));
    applyInk(widget, ink);
}

QColor AppTheme::withAlpha(const QColor& color, double opacity) {
    QColor c = color;
    // Scales the existing alpha rather than replacing it: alpha 0.5 with opacity 0.6 gives 0.3.
    c.setAlphaF(color.alphaF() * opacity);
    return c;
}
