/*
 * No-op title-bar hooks off Windows, where the window manager decides.
 */
#include "titlebar_theme.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
void applyTitleBarTheme(QWidget*) {}
void onTitleBarNativeMessage(QWidget*, const QByteArray&, void*) {}
#endif
