#include "titlebar_theme.h"

#ifndef Q_OS_WIN
void applyTitleBarTheme(QWidget*) {}
#endif
