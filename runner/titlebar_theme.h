#pragma once

#include <QByteArray>

class QWidget;

// Windows: dark title bar when the user's apps use the dark theme. Elsewhere the
// window manager decides and this does nothing.
void applyTitleBarTheme(QWidget* window);

// Windows: re-applies the title-bar theme when the desktop window manager
// reports a colour-scheme change. Never consumes the message.
void onTitleBarNativeMessage(QWidget* window, const QByteArray& eventType, void* message);
