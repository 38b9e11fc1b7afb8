#include "platform_console.h"

#include <cstdio>
#include <iostream>
// windows.h must come first.
#include <windows.h>

#include <objbase.h>

// Writes to the parent console when started from one; under a debugger without
// one, opens a console of its own.
void attachPlatformConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        if (AllocConsole()) {
            FILE* unused = nullptr;
            freopen_s(&unused, "CONOUT$", "w", stdout);
            freopen_s(&unused, "CONOUT$", "w", stderr);
            std::ios::sync_with_stdio();
        }
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void releasePlatformConsole() { CoUninitialize(); }
