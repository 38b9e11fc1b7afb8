#ifndef _WIN32
#include "platform/file_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool isBeingWritten(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true; // not openable yet: treat as busy
    bool busy = false;
    // A read lease is refused (EAGAIN) while any process holds the file open for writing.
    // Filesystems or users without lease support just fall back to the size/time check.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        busy = true;
    }
    ::close(fd);
    return busy;
}
#endif
