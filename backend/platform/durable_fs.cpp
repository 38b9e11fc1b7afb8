/*
 * POSIX versions of the durable file operations. Each finished write is followed by fsync, and
 * each change to a folder's entries is followed by an fsync of that folder through flushDirectory.
 * Error text is built from errno straight after the failing call. NewFile keeps a descriptor and
 * its path together, so an unfinished file is unlinked when it is discarded or destroyed.
 */
#ifndef _WIN32
#include "platform/durable_fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace durable {

namespace {

// Calls write again until every byte is out, since write may accept fewer bytes than asked. An
// interrupted call (EINTR) is retried; any other error stops here with errno still set for the
// caller's message.
bool writeAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

bool createDirectories(const fs::path& dir, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    std::vector<fs::path> missing;
    // Walks up from dir, collecting each path that does not exist yet: for /a/b/c where only /a
    // exists, this gives /a/b/c and then /a/b. The root is its own parent, which ends the walk
    // there.
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Creates folders from the outermost missing one inward, so each parent exists first. EEXIST
    // is accepted when the folder appeared meanwhile. Each new folder's entry is then flushed into
    // its parent.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
            error = errnoText("cannot create folder " + it->string());
            return false;
        }
        flushDirectory(it->parent_path());
    }
    return true;
}

bool copyAndFlush(const fs::path& src, const fs::path& dst, std::string& error) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errnoText("cannot open " + src.string());
        return false;
    }
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        // The message is built before close(in) so that errno still describes the failed open.
        error = errnoText("cannot create " + dst.string());
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText("read failed");
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buf, static_cast<size_t>(n))) {
            error = errnoText("write failed");
            ok = false;
            break;
        }
    }
    // Only a fully copied file is flushed; on any failure the partial dst is unlinked below.
    if (ok && ::fsync(out) != 0) {
        error = errnoText("flush failed");
        ok = false;
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        error = errnoText("close failed");
        ok = false;
    }
    if (!ok) ::unlink(dst.c_str());
    return ok;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    // _path is cleared so that a second discard, such as the destructor after a failed append,
    // does nothing.
    if (!_finished && !_path.empty()) ::unlink(_path.c_str());
    _path.clear();
}

bool NewFile::create(const fs::path& path, std::string& error) {
    discard();
    _finished = false;
    // O_EXCL makes the call fail when path already exists, so an existing file is never truncated.
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (_fd < 0) {
        error = errnoText("cannot create " + path.string());
        return false;
    }
    _path = path;
    return true;
}

bool NewFile::append(const char* data, size_t size, std::string& error) {
    if (_fd < 0 || !writeAll(_fd, data, size)) {
        error = errnoText("write failed");
        discard();
        return false;
    }
    return true;
}

bool NewFile::finish(std::string& error) {
    if (_fd < 0 || ::fsync(_fd) != 0) {
        error = errnoText("write failed");
        discard();
        return false;
    }
    int fd = _fd;
    // The descriptor is dropped before close so that discard, after a failed close, does not close
    // it again but still unlinks the unfinished file.
    _fd = -1;
    if (::close(fd) != 0) {
        error = errnoText("close failed");
        discard();
        return false;
    }
    _finished = true;
    return true;
}

bool publishNoReplace(const fs::path& from, const fs::path& to, std::string& error) {
    // link() fails with EEXIST instead of replacing: an existing file is never overwritten.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errnoText("cannot publish " + to.string());
        return false;
    }
    ::unlink(from.c_str());
    flushDirectory(to.parent_path());
    return true;
}

void flushDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool removeFile(const fs::path& path, std::string& error) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errnoText("cannot delete " + path.string());
        return false;
    }
    flushDirectory(path.parent_path());
    return true;
}

} // namespace durable
#endif
