#pragma once

#include "theme/design_tokens.h"
#include "utils/observable.h"

// The theme mode of the whole app; starts dark and is never remembered. The root app
// follows it with AppTheme::animateTo; views read colours from the tokens or the style
// and need not listen to it themselves.
Observable<ThemeMode>& themeModeNotifier();

// Flips the design tokens, then the theme mode observable.
void toggleThemeMode();
