#pragma once

class QWidget;

// Windows: dark title bar when the user's apps use the dark theme. Elsewhere the
// window manager decides and this does nothing.
void applyTitleBarTheme(QWidget* window);
