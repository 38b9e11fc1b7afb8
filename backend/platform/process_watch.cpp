#ifndef _WIN32
#include "platform/process_watch.h"

#include <cerrno>
#include <fstream>
#include <signal.h>
#include <string>

bool isProcessAlive(long long pid) {
    if (pid <= 0) return false;
    // EPERM: it exists but belongs to someone else.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A parent that has exited but not been reaped yet is a zombie: gone for our purpose.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
    }
    return true;
}
#endif
