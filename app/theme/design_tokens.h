#pragma once

#include <QColor>

enum class ThemeMode { Dark, Light };

// The 21 named design colours of the active mode (dark until applyMode runs). Only
// applyMode writes them; their values live in one table in design_tokens.cpp.
class DesignTokens final {
public:
    DesignTokens() = delete;

    static void applyMode(ThemeMode mode);
    // What `token` (one of the colours below) holds in `mode`, whatever mode is active.
    static QColor inMode(const QColor& token, ThemeMode mode);

    static inline ThemeMode currentMode = ThemeMode::Dark;

    static inline QColor background;
    static inline QColor primary;
    static inline QColor primaryInk;
    static inline QColor accent;
    static inline QColor success;
    static inline QColor warning;
    static inline QColor error;
    static inline QColor surface;
    static inline QColor surfaceRaised;
    static inline QColor surfaceBorder;
    static inline QColor textPrimary;
    static inline QColor textSecondary;
    static inline QColor textMuted;
    static inline QColor sidebarBackground;
    static inline QColor sidebarItemActive;
    static inline QColor sidebarItemHover;
    static inline QColor terminalBackground;
    static inline QColor terminalHeader;
    static inline QColor terminalText;
    static inline QColor terminalMuted;
    static inline QColor documentCanvasBackground;
};
