#pragma once

#include <QColor>

enum class ThemeMode { Dark, Light };

// The 21 named design colours of the active mode. Only applyMode writes them.
class DesignTokens final {
public:
    DesignTokens() = delete;

    static void applyMode(ThemeMode mode);

    static inline ThemeMode currentMode = ThemeMode::Dark;

    static inline QColor background{0xFF141416};
    static inline QColor primary{0xFF4F46E5};
    static inline QColor primaryInk{0xFF818CF8};
    static inline QColor accent{0xFF818CF8};
    static inline QColor success{0xFF4CC38A};
    static inline QColor warning{0xFFE0A943};
    static inline QColor error{0xFFE5484D};
    static inline QColor surface{0xFF1A1A1D};
    static inline QColor surfaceRaised{0xFF232327};
    static inline QColor surfaceBorder{QColor::fromRgba(0x14EDEDEF)};
    static inline QColor textPrimary{0xFFEDEDEF};
    static inline QColor textSecondary{0xFFA1A1AA};
    static inline QColor textMuted{0xFF84848D};
    static inline QColor sidebarBackground{0xFF0F0F11};
    static inline QColor sidebarItemActive{0xFF232327};
    static inline QColor sidebarItemHover{QColor::fromRgba(0x0AFFFFFF)};
    static inline QColor terminalBackground{0xFF0F0F11};
    static inline QColor terminalHeader{0xFF18181B};
    static inline QColor terminalText{0xFFEDEDEF};
    static inline QColor terminalMuted{0xFF84848D};
    static inline QColor documentCanvasBackground{0xFF101012};
};
