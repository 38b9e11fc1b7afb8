/*
 * Streams an upload into a staging file while hashing every byte. The first kHeadSize bytes are
 * held in memory until they show "%PDF-"; only then are the head and everything after it written
 * to a randomly named ".part" file. Bytes that never show the marker are still counted and hashed
 * but are not written. finish() writes a short held-back head first and then flushes, and the
 * destructor deletes any temporary file whose name is still set.
 */
#include "pipeline/incoming_upload.h"

#include "pipeline/document_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace fs = std::filesystem;

IncomingUpload::IncomingUpload(fs::path stagingDir) : _dir(std::move(stagingDir)) {}

IncomingUpload::~IncomingUpload() {
    // The file is closed before it is removed.
    _file.reset();
    std::error_code ec;
    if (!_tmp.empty()) fs::remove(_tmp, ec); // gone already once it was staged
}

bool IncomingUpload::looksLikePdf() const { return _head.find("%PDF-") != std::string::npos; }

bool IncomingUpload::append(const char* data, size_t size) {
    if (!_error.empty()) return false;
    // Size and hash cover every byte, whether or not it is written.
    _size += size;
    _hash.add(data, size);
    if (_head.size() < kHeadSize) {
        // The start is held back until it shows whether this is a PDF at all.
        size_t take = std::min(size, kHeadSize - _head.size());
        _head.append(data, take);
        data += take;
        size -= take;
        // Nothing is written until the head is full and shows the marker. For example, a 300-byte
        // first chunk only fills the head, and a full head without "%PDF-" is dropped along with
        // all later bytes.
        if (_head.size() < kHeadSize || !looksLikePdf()) return true;
        if (!write(_head.data(), _head.size())) return false;
    } else if (!looksLikePdf()) {
        return true; // read to the end, answered as not a PDF
    }
    return size == 0 || write(data, size);
}

bool IncomingUpload::write(const char* data, size_t size) {
    if (!_file) {
        std::random_device rd;
        std::string name = ".upload-";
        // Four random 32-bit values give 32 hex digits for the name.
        for (int i = 0; i < 4; ++i) {
            char part[9];
            std::snprintf(part, sizeof part, "%08x", rd());
            name += part;
        }
        _tmp = _dir / (name + ".part");
        _file.emplace();
        // A staging folder reached through a link is refused, whether the link is there before the
        // folder is created or appears afterwards.
        if (DataPaths::internalFolderLinked(_dir) ||
            (durable::createDirectories(_dir, _error) && DataPaths::internalFolderLinked(_dir)))
            _error = "the upload folder " + _dir.string() + " is reached through a link";
        if (!_error.empty() || !_file->create(_tmp, _error)) {
            _file.reset();
            if (_error.empty()) _error = "cannot create " + _tmp.string();
            return false;
        }
    }
    if (!_file->append(data, size, _error)) {
        _file.reset();
        return false;
    }
    return true;
}

bool IncomingUpload::finish() {
    if (!_error.empty()) return false;
    // A small upload is still all in its held-back start.
    if (!_file && !write(_head.data(), _head.size())) return false;
    return _file->finish(_error);
}
