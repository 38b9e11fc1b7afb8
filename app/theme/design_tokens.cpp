/*
 * Maps each named design colour to its dark and light values in one table. applyMode copies one
 * column into the DesignTokens statics and records the mode. inMode reads either column for one
 * colour without touching the active values. A namespace-scope initializer runs applyMode(Dark)
 * during static initialization, so the tokens already hold dark values when other code first reads
 * them.
 */
#include "theme/design_tokens.h"

namespace {
// Each entry points at the static member itself, so a colour is identified by its address, not by
// its value.
struct TokenValue {
    QColor* token;
    QRgb dark;
    QRgb light;
};

const TokenValue kTokens[] = {
    {&DesignTokens::background, 0xFF141416, 0xFFFAFAFB},
    {&DesignTokens::primary, 0xFF4F46E5, 0xFF4F46E5},
    {&DesignTokens::primaryInk, 0xFF818CF8, 0xFF4338CA},
    {&DesignTokens::accent, 0xFF818CF8, 0xFF4338CA},
    {&DesignTokens::success, 0xFF4CC38A, 0xFF16A34A},
    {&DesignTokens::warning, 0xFFE0A943, 0xFFD97706},
    {&DesignTokens::error, 0xFFE5484D, 0xFFDC2626},
    {&DesignTokens::surface, 0xFF1A1A1D, 0xFFFFFFFF},
    {&DesignTokens::surfaceRaised, 0xFF232327, 0xFFF4F4F6},
    {&DesignTokens::surfaceBorder, 0x14EDEDEF, 0x1417171A},
    {&DesignTokens::textPrimary, 0xFFEDEDEF, 0xFF17171A},
    {&DesignTokens::textSecondary, 0xFFA1A1AA, 0xFF52525B},
    {&DesignTokens::textMuted, 0xFF84848D, 0xFF6E6E77},
    {&DesignTokens::sidebarBackground, 0xFF0F0F11, 0xFFF3F4F6},
    {&DesignTokens::sidebarItemActive, 0xFF232327, 0xFFEAECEF},
    {&DesignTokens::sidebarItemHover, 0x0AFFFFFF, 0x08000000},
    {&DesignTokens::terminalBackground, 0xFF0F0F11, 0xFFF4F4F6},
    {&DesignTokens::terminalHeader, 0xFF18181B, 0xFFEAECEF},
    {&DesignTokens::terminalText, 0xFFEDEDEF, 0xFF17171A},
    {&DesignTokens::terminalMuted, 0xFF84848D, 0xFF52525B},
    {&DesignTokens::documentCanvasBackground, 0xFF101012, 0xFFE5E7EB},
};
} // namespace

void DesignTokens::applyMode(ThemeMode mode) {
    currentMode = mode;
    // fromRgba keeps the alpha byte, so translucent entries stay translucent after a switch.
    for (const TokenValue& t : kTokens) *t.token = QColor::fromRgba(mode == ThemeMode::Dark ? t.dark : t.light);
}

QColor DesignTokens::inMode(const QColor& token, ThemeMode mode) {
    for (const TokenValue& t : kTokens) {
        // Only a reference to the DesignTokens member itself matches here. A copy with an equal
        // value falls through and comes back unchanged.
        if (t.token == &token) return QColor::fromRgba(mode == ThemeMode::Dark ? t.dark : t.light);
    }
    return token;
}

namespace {
// The tokens hold the dark values before anything else runs.
const bool kDarkAtStart = (DesignTokens::applyMode(ThemeMode::Dark), true);
} // namespace
