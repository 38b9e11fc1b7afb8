/*
 * Keeps the app-wide theme mode in an observable that is created dark on first use. Toggling
 * rewrites the tokens before listeners are notified, so they read the new colours.
 */
#include "theme/theme_mode.h"

Observable<ThemeMode>& themeModeNotifier() {
    static Observable<ThemeMode> mode(ThemeMode::Dark);
    return mode;
}

void toggleThemeMode() {
    const ThemeMode next = themeModeNotifier().value() == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
    DesignTokens::applyMode(next);
    themeModeNotifier().set(next);
}
