/*
 * Empty console hooks off Windows, so callers need no platform checks.
 */
#include "platform_console.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
void attachPlatformConsole() {}
void releasePlatformConsole() {}
#endif
