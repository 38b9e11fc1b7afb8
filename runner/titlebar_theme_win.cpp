#include "titlebar_theme.h"

#include <QWidget>

// windows.h must come first.
#include <windows.h>

#include <dwmapi.h>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

// Reads AppsUseLightTheme and sets the immersive dark mode attribute (20).
// When the value cannot be read nothing changes.
void applyTitleBarTheme(QWidget* window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS rc =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (rc != ERROR_SUCCESS) return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

void onTitleBarNativeMessage(QWidget* window, const QByteArray& eventType, void* message) {
    if (eventType != "windows_generic_MSG") return;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) applyTitleBarTheme(window);
}
