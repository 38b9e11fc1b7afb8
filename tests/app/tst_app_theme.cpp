/*
 * Checks the app's theming under Qt Test. It covers four things: the bundled fonts resolve to the
 * shipped faces, the global design-token colours switch to light and back to dark, the theme data
 * and its interpolatable extension agree with the tokens, and installing or animating a theme
 * changes the application palette, style and existing widgets. The tokens, the mode notifier and
 * the installed theme are process-wide state, so init puts all three back to dark before every
 * test. The animated switch is inspected through the overlay widget and the QVariantAnimation that
 * AppTheme exposes while a fade runs, with the animation's time set by hand so each step is
 * deterministic.
 */
#include "main.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QRawFont>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtTest>

namespace {

// Every design colour, so a switch can be checked token by token.
QList<QPair<const char*, QColor*>> allTokens() {
    // The order here matters: toggleTwiceRestoresEveryDarkToken pairs each captured dark value
    // with its token by index. A token left out of this list escapes that check, which is why the
    // test pins the count at 21.
    return {{"background", &DesignTokens::background},
            {"primary", &DesignTokens::primary},
            {"primaryInk", &DesignTokens::primaryInk},
            {"accent", &DesignTokens::accent},
            {"success", &DesignTokens::success},
            {"warning", &DesignTokens::warning},
            {"error", &DesignTokens::error},
            {"surface", &DesignTokens::surface},
            {"surfaceRaised", &DesignTokens::surfaceRaised},
            {"surfaceBorder", &DesignTokens::surfaceBorder},
            {"textPrimary", &DesignTokens::textPrimary},
            {"textSecondary", &DesignTokens::textSecondary},
            {"textMuted", &DesignTokens::textMuted},
            {"sidebarBackground", &DesignTokens::sidebarBackground},
            {"sidebarItemActive", &DesignTokens::sidebarItemActive},
            {"sidebarItemHover", &DesignTokens::sidebarItemHover},
            {"terminalBackground", &DesignTokens::terminalBackground},
            {"terminalHeader", &DesignTokens::terminalHeader},
            {"terminalText", &DesignTokens::terminalText},
            {"terminalMuted", &DesignTokens::terminalMuted},
            {"documentCanvasBackground", &DesignTokens::documentCanvasBackground}};
}

// Paints itself from the tokens at draw time, as most screens do.
class TokenPainted final : public QWidget {
protected:
    // The token is read on every paint rather than kept, so a grab taken after a mode switch shows
    // whatever DesignTokens::background holds at that moment.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignTokens::background); }
};

} // namespace

class TestAppTheme final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fonts are registered once for the whole run. The font test below resolves families through
    // the font database and would get substitute faces without this step.
    void initTestCase() { AppFonts::load(); }

    // The three calls reset three separate pieces of global state, so a test that ends in light
    // mode or mid-install cannot leak into the next one.
    void init() {
        DesignTokens::applyMode(ThemeMode::Dark);
        themeModeNotifier().set(ThemeMode::Dark);
        AppTheme::install(ThemeMode::Dark);
    }

    // The families the screens ask for are the shipped faces' own names, and after loading
    // the face drawn for each family and weight is the shipped one.
    void bundledFontsAreWhatTheTableSays_data() {
        QTest::addColumn<int>("index");
        // One data row per bundled font, tagged with its file name so a failure names the font.
        // The row carries an index rather than the struct, which QFETCH could not take without a
        // registered type.
        for (int i = 0; i < int(AppFonts::bundled().size()); ++i) QTest::newRow(AppFonts::bundled()[i].file) << i;
    }
    void bundledFontsAreWhatTheTableSays() {
        QFETCH(int, index);
        const AppFonts::BundledFont& font = AppFonts::bundled()[index];
        const QByteArray bytes = AppFonts::bundledBytes(font);
        QVERIFY(!bytes.isEmpty());
        // The face is built straight from the embedded bytes, bypassing the font database, so
        // familyName and styleName are the names the file itself declares.
        const QRawFont face(bytes, 12);
        QVERIFY(face.isValid());
        QCOMPARE(face.familyName(), QString::fromLatin1(font.family));
        QCOMPARE(face.styleName(), QString::fromLatin1(font.style));
        QFont asked(QString::fromLatin1(font.family));
        asked.setStyleName(QString::fromLatin1(font.style));
        asked.setPixelSize(12);
        // The head table serves as a fingerprint of the face. If the database resolved the
        // requested family and style to some other font, these bytes would differ even where the
        // names match.
        const QByteArray head = face.fontTable("head");
        QVERIFY(!head.isEmpty());
        QCOMPARE(QRawFont::fromFont(asked).fontTable("head"), head);
    }

    void toggleTwiceRestoresEveryDarkToken() {
        // Fails as soon as a token is added or removed without this list following.
        QCOMPARE(allTokens().size(), 21);
        QList<QRgb> dark;
        // Snapshot of every dark colour, in allTokens order, for comparison after the second
        // toggle.
        for (const auto& [name, token] : allTokens()) dark << token->rgba();

        // Listeners of the mode already see the new tokens.
        QObject context;
        QList<QRgb> seenBackground;
        // The context object scopes the connection to this test, so the lambda, which captures
        // locals by reference, is disconnected when context is destroyed at the end of the
        // function.
        connect(&themeModeNotifier(), &ObservableBase::changed, &context,
                [&] { seenBackground << DesignTokens::background.rgba(); });

        toggleThemeMode();
        QCOMPARE(themeModeNotifier().value(), ThemeMode::Light);
        QCOMPARE(DesignTokens::currentMode, ThemeMode::Light);
        // Spot checks that the first toggle really rewrote the tokens; surfaceBorder keeps a
        // partial alpha in light mode, so rgba is compared, not just rgb.
        QCOMPARE(DesignTokens::surface.rgba(), 0xFFFFFFFFu);
        QCOMPARE(DesignTokens::primary.rgba(), 0xFF4F46E5u);
        QCOMPARE(DesignTokens::surfaceBorder.rgba(), 0x1417171Au);

        toggleThemeMode();
        QCOMPARE(themeModeNotifier().value(), ThemeMode::Dark);
        QCOMPARE(DesignTokens::currentMode, ThemeMode::Dark);
        // allTokens() rebuilds its list on each call, but the list only points at the same static
        // colours, so indexing a fresh copy lines up with the snapshot.
        for (int i = 0; i < allTokens().size(); ++i) {
            QVERIFY2(allTokens()[i].second->rgba() == dark[i], allTokens()[i].first);
        }
        // One entry per toggle, each read inside the changed signal: first the light background,
        // then the dark one. This shows the tokens are already switched when listeners of the mode
        // run.
        QCOMPARE(seenBackground, (QList<QRgb>{0xFFFAFAFB, 0xFF141416}));
    }

    // The themes carry their own constants; they must match the tokens of the same mode.
    void themeAgreesWithTokens_data() {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("dark") << ThemeMode::Dark;
        QTest::newRow("light") << ThemeMode::Light;
    }
    void themeAgreesWithTokens() {
        QFETCH(ThemeMode, mode);
        DesignTokens::applyMode(mode);
        // The theme is built after applyMode, so fromTokens and every DesignTokens comparison
        // below read the same mode.
        const ThemeData t = mode == ThemeMode::Dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        QCOMPARE(t.brightness, mode);
        QCOMPARE(t.extension, AppThemeExtension::fromTokens());
        QCOMPARE(t.scaffoldBackground, DesignTokens::background);
        QCOMPARE(t.colorScheme.primary, DesignTokens::primary);
        QCOMPARE(t.colorScheme.secondary, DesignTokens::primaryInk);
        QCOMPARE(t.colorScheme.error, DesignTokens::error);
        QCOMPARE(t.colorScheme.surface, DesignTokens::surface);
        QCOMPARE(t.card.fill, DesignTokens::surface);
        QCOMPARE(t.card.border, DesignTokens::surfaceBorder);
        QCOMPARE(t.input.fill, DesignTokens::surfaceRaised);
        QCOMPARE(t.input.idleBorder, DesignTokens::surfaceBorder);
        QCOMPARE(t.input.hintStyle.colour, DesignTokens::textMuted);
        QCOMPARE(t.input.labelStyle.colour, DesignTokens::textSecondary);
        QCOMPARE(t.textTheme.headline.colour, DesignTokens::textPrimary);
        QCOMPARE(t.textTheme.bodyMedium.colour, DesignTokens::textSecondary);
        // The label role is read once through the TextRole index and once as a member below,
        // covering both ways of reaching it.
        QCOMPARE(t.textTheme[TextRole::Label].colour, DesignTokens::textSecondary);
        QCOMPARE(t.outlinedButton.fill, DesignTokens::surfaceRaised);
        QCOMPARE(t.outlinedButton.text, DesignTokens::textPrimary);
        QCOMPARE(t.textButton.text, DesignTokens::textSecondary);
        QCOMPARE(t.filledButton.fill, DesignTokens::primary);
        // The family and size expectations tie the text theme to the bundled fonts loaded in
        // initTestCase.
        QCOMPARE(t.textTheme.headline.font.family(), QStringLiteral("Outfit"));
        QCOMPARE(t.textTheme.headline.font.pixelSize(), 24);
        QCOMPARE(t.textTheme.label.font.family(), QStringLiteral("Inter"));
        QCOMPARE(t.textTheme.label.font.weight(), QFont::Medium);
    }

    void lerpIsChannelWise() {
        const AppThemeExtension dark = AppThemeExtension::forMode(ThemeMode::Dark);
        AppThemeExtension light = AppThemeExtension::forMode(ThemeMode::Light);
        // Forcing tintAmount to 1.0 gives the scalar field two different ends, so the half-way
        // check below covers plain numbers as well as colours.
        light.tintAmount = 1.0;
        const AppThemeExtension half = dark.lerp(light, 0.5);
        const QColor a = dark.terminalBackground, b = light.terminalBackground, m = half.terminalBackground;
        QCOMPARE(a.rgba(), 0xFF0F0F11u);
        QCOMPARE(b.rgba(), 0xFFF4F4F6u);
        for (auto [x, y, z] : {std::tuple{a.red(), b.red(), m.red()}, std::tuple{a.green(), b.green(), m.green()},
                               std::tuple{a.blue(), b.blue(), m.blue()}, std::tuple{a.alpha(), b.alpha(), m.alpha()}}) {
            // Each channel of the midpoint must be the mean within rounding, so 2z may differ from
            // x + y by at most 1. For red, 0x0F + 0xF4 = 259, so z = 129 (258) or z = 130 (260)
            // passes.
            QVERIFY2(qAbs(2 * z - (x + y)) <= 1, qPrintable(QStringLiteral("%1 %2 %3").arg(x).arg(y).arg(z)));
        }
        QCOMPARE(half.tintAmount, 0.5);
        // At t = 0 and t = 1 the result must equal the ends exactly, with no rounding drift in any
        // field.
        QCOMPARE(dark.lerp(light, 0.0), dark);
        QCOMPARE(dark.lerp(light, 1.0), light);
        // The QVariant overload must unwrap an extension held in the variant and give the same
        // result as the typed call.
        QCOMPARE(dark.lerp(QVariant::fromValue(light), 1.0), light);
    }

    void lerpWithSomethingElseReturnsItself_data() {
        QTest::addColumn<QVariant>("other");
        // None of these variants holds an extension. The colour row even carries light's terminal
        // background, and the text row the type's name, so neither may be taken for an extension.
        QTest::newRow("empty") << QVariant();
        QTest::newRow("colour") << QVariant(QColor(0xFFF4F4F6));
        QTest::newRow("text") << QVariant(QStringLiteral("AppThemeExtension"));
        QTest::newRow("number") << QVariant(0.5);
    }
    void lerpWithSomethingElseReturnsItself() {
        QFETCH(QVariant, other);
        const AppThemeExtension dark = AppThemeExtension::forMode(ThemeMode::Dark);
        QCOMPARE(dark.lerp(other, 0.5), dark);
        // A null extension pointer is one more input that is no extension; the receiver must come
        // back unchanged.
        QCOMPARE(dark.lerp(static_cast<const AppThemeExtension*>(nullptr), 0.5), dark);
    }

    void installAppliesPaletteStyleAndTextRoles() {
        QLabel label(QStringLiteral("Title"));
        // At this point only init's dark theme is installed, so the label starts at the 18 px
        // title size with the dark text colour.
        AppTheme::setTextRole(&label, TextRole::TitleLarge);
        QCOMPARE(label.font().pixelSize(), 18);
        QCOMPARE(label.palette().color(QPalette::WindowText).rgba(), 0xFFEDEDEFu);

        // The label is not touched again after this call; its text colour is still expected to
        // follow the light install.
        AppTheme::install(ThemeMode::Light);
        // The install must also put the app's own QStyle subclass in place, not only a palette.
        QVERIFY(qobject_cast<VellumarStyle*>(QApplication::style()));
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFAFAFBu);
        QCOMPARE(QApplication::palette().color(QPalette::PlaceholderText).rgba(), 0xFF6E6E77u);
        QCOMPARE(label.palette().color(QPalette::WindowText).rgba(), 0xFF17171Au);
        QCOMPARE(AppTheme::currentExtension(), std::optional(AppThemeExtension::forMode(ThemeMode::Light)));
    }

    void buttonKindsDifferInPaddingAndFill() {
        QPushButton filled(QStringLiteral("Go")), outlined(QStringLiteral("Go")), text(QStringLiteral("Go"));
        AppTheme::setButtonKind(&filled, ButtonKind::Filled);
        AppTheme::setButtonKind(&text, ButtonKind::Text);
        // 16x10, 14x10 and 12x8 inner margins around the same label.
        QCOMPARE(filled.sizeHint() - outlined.sizeHint(), QSize(4, 0));
        // Text versus outlined: (14 - 12) * 2 = 4 in width and (10 - 8) * 2 = 4 in height.
        QCOMPARE(outlined.sizeHint() - text.sizeHint(), QSize(4, 4));

        filled.resize(filled.sizeHint());
        text.resize(text.sizeHint());
        // The button is resized to its hint first, so x = 3 at mid-height falls in the horizontal
        // margin, outside the label's glyphs.
        const QImage f = filled.grab().toImage();
        QCOMPARE(f.pixelColor(3, f.height() / 2).rgba(), 0xFF4F46E5u); // inside the fill, left of the label
        // The text button is rendered into a transparent image with DrawChildren only, without
        // DrawWindowBackground. Any alpha at x = 3 could then only come from the button painting a
        // fill of its own.
        QImage t(text.size(), QImage::Format_ARGB32_Premultiplied);
        t.fill(Qt::transparent);
        text.render(&t, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(t.pixelColor(3, t.height() / 2).alpha(), 0); // text buttons have no fill
    }

    // The cross-fade lays the frame that was on screen over the window, while
    // the new look is already in force underneath.
    void crossFadeShowsOldFrameThenNewLook() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TokenPainted());
        window.resize(200, 120);
        window.show();
        // The fade captures what is on screen, so the window must be exposed and its pending
        // paints done before the switch starts.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        int ticks = 0;
        QObject context;
        connect(AppTheme::notifier(), &ThemeAnimationNotifier::extensionChanged, &context, [&] { ++ticks; });
        DesignTokens::applyMode(ThemeMode::Light); // as toggleThemeMode does before the mode changes
        // The tokens are already light here, so the dark pixel the overlay must show below can
        // only come from a frame captured before this switch.
        AppTheme::animateTo(&window, ThemeMode::Light);

        QVariantAnimation* animation = AppTheme::currentAnimation();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 200);
        auto* overlay = window.findChild<QWidget*>(QStringLiteral("theme_fade_overlay"));
        QVERIFY(overlay);
        QCOMPARE(overlay->geometry(), window.rect());
        // The overlay holds the dark background while the application palette under it is already
        // light; the two checks together describe the cross-fade.
        QCOMPARE(overlay->grab().toImage().pixelColor(100, 60).rgba(), 0xFF141416u); // the dark frame
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFAFAFBu);

        // The time is set directly instead of waiting on the clock. At 100 of 200 ms the
        // extension's terminal background is expected half-way between dark and light, for example
        // red near (0x0F + 0xF4) / 2.
        animation->setCurrentTime(100);
        const QColor mid = AppTheme::currentExtension()->terminalBackground;
        QVERIFY(qAbs(2 * mid.red() - (0x0F + 0xF4)) <= 1);
        QVERIFY(qAbs(2 * mid.blue() - (0x11 + 0xF6)) <= 1);
        QVERIFY(ticks > 0);

        animation->setCurrentTime(200);
        // Deferred deletions are flushed here, so objects released with deleteLater at the end of
        // the fade are gone before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!AppTheme::currentAnimation());
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("theme_fade_overlay")));
        QCOMPARE(AppTheme::currentExtension(), std::optional(AppThemeExtension::forMode(ThemeMode::Light)));
        // With the overlay gone, the token-painted child shows through and draws the light
        // background.
        QCOMPARE(window.grab().toImage().pixelColor(100, 60).rgba(), 0xFFFAFAFBu);
    }

    void switchWithoutVisibleWindowIsImmediate() {
        // With no window there is nothing to fade over, so the switch must apply at once and start
        // no animation.
        AppTheme::animateTo(nullptr, ThemeMode::Light);
        QVERIFY(!AppTheme::currentAnimation());
        QCOMPARE(AppTheme::current().brightness, ThemeMode::Light);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFAFAFBu);
    }
};

// QTEST_MAIN supplies main and the application object that the widget tests need.
QTEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
