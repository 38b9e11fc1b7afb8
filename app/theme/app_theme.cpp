#include "theme/app_theme.h"

#include "main.h"

#include <QApplication>
#include <QWidget>

QPalette AppTheme::palette(ThemeMode mode) {
    const bool dark = mode == ThemeMode::Dark;
    QPalette p;
    p.setColor(QPalette::Window, QColor::fromRgba(dark ? 0xFF141416 : 0xFFFAFAFB));
    p.setColor(QPalette::WindowText, QColor::fromRgba(dark ? 0xFFEDEDEF : 0xFF17171A));
    p.setColor(QPalette::Base, QColor::fromRgba(dark ? 0xFF232327 : 0xFFF4F4F6));
    p.setColor(QPalette::Text, QColor::fromRgba(dark ? 0xFFEDEDEF : 0xFF17171A));
    p.setColor(QPalette::Button, QColor::fromRgba(dark ? 0xFF232327 : 0xFFF4F4F6));
    p.setColor(QPalette::ButtonText, QColor::fromRgba(dark ? 0xFFEDEDEF : 0xFF17171A));
    p.setColor(QPalette::Highlight, QColor::fromRgba(0xFF4F46E5));
    p.setColor(QPalette::HighlightedText, QColor::fromRgba(0xFFFFFFFF));
    return p;
}

void AppTheme::install(ThemeMode mode) {
    if (qApp) QApplication::setPalette(palette(mode));
}

void AppTheme::animateTo(QWidget*, ThemeMode mode) { install(mode); }

void toggleThemeMode() {
    const ThemeMode next = themeModeNotifier().value() == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
    DesignTokens::applyMode(next);
    themeModeNotifier().set(next);
}
