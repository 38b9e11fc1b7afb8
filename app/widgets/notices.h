#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

// Transient notices at the bottom of the window: every screen shows its
// success and failure messages through here, e.g.
//     showNotice(this, "Schema saved", DesignTokens::success);
//     showNotice(this, message, DesignTokens::error, 6000);
// A bar with `colour` as its fill and white text spans the bottom of the window
// holding `anyWidgetInWindow` for `ms` milliseconds. A new notice replaces the
// one shown, so the latest message is always the visible one. A non-zero `icon` (a glyph
// of the icon font, e.g. KitIcons::kCheckCircle) stands in white before the text.
void showNotice(QWidget* anyWidgetInWindow, const QString& text, const QColor& colour, int ms = 4000,
                char16_t icon = 0);

// What the window holding `anyWidgetInWindow` shows right now (for tests).
struct Notice {
    QString text;
    QColor colour;
    int ms = 0;
    char16_t icon = 0;
};
std::optional<Notice> currentNotice(QWidget* anyWidgetInWindow);
