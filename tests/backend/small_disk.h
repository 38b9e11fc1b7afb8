#pragma once

// A full disk on demand, for the filing-safety tests.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// A small RAM disk at `dir`, in a mount namespace of this process only (needs root).
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& dir, const char* size) : _dir(dir) {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return;
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) ::umount2(_dir.c_str(), MNT_DETACH);
    }
    // Writes a file until not one more byte fits.
    void fill() {
        int fd = ::open((_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return;
        std::string block(1 << 20, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
    }
    void free() {
        std::error_code ec;
        std::filesystem::remove(_dir / "filler", ec);
    }
    bool mounted = false;

private:
    std::filesystem::path _dir;
};
