#ifndef _WIN32
#include "platform/process_watch.h"

#include <cerrno>
#include <signal.h>

bool isProcessAlive(long long pid) {
    if (pid <= 0) return false;
    // EPERM: it exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
#endif
