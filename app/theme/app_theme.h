#pragma once

#include "theme/design_tokens.h"

#include <QColor>
#include <QPalette>

class QWidget;

// Installs the light or dark look app-wide (palette and style, never a re-set
// app-wide stylesheet) and animates between them.
namespace AppTheme {
QPalette palette(ThemeMode mode);
void install(ThemeMode mode);
// 200 ms switch of `window` to `mode`.
void animateTo(QWidget* window, ThemeMode mode);
} // namespace AppTheme

// Flips the design tokens, then the theme mode observable.
void toggleThemeMode();
