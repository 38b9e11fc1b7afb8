#include "titlebar_theme.h"

#include <QWidget>
#include <windows.h>
#include <dwmapi.h>

// Reads AppsUseLightTheme and sets the immersive dark mode attribute (20).
void applyTitleBarTheme(QWidget* window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                    L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (rc != ERROR_SUCCESS) return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), 20, &dark, sizeof(dark));
}
