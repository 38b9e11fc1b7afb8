/*
 * A process counts as alive when opening it is refused for access, or when its handle is not yet
 * signaled.
 */
#include "platform/process_watch.h"

#include <windows.h>

bool isProcessAlive(long long pid) {
    if (pid <= 0) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD r = WaitForSingleObject(h, 0);
    CloseHandle(h);
    return r == WAIT_TIMEOUT;
}
