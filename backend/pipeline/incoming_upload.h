#pragma once

#include "platform/durable_fs.h"
#include "util/hash.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// An upload as it arrives: written straight to a private temporary file in the staging
// folder and hashed on the way, so no copy of it is kept in memory. Bytes that do not
// start like a PDF never reach the disk. Until it is finished and taken over by
// DocumentPipeline::stageUpload, its temporary file is deleted with it (an upload cut
// off midway leaves nothing behind).
class IncomingUpload {
public:
    static constexpr size_t kHeadSize = 1024; // a PDF's "%PDF-" must be within these

    explicit IncomingUpload(std::filesystem::path stagingDir);
    ~IncomingUpload();
    IncomingUpload(const IncomingUpload&) = delete;
    IncomingUpload& operator=(const IncomingUpload&) = delete;

    // False when the bytes could not be written (see error()); the upload is lost then.
    bool append(const char* data, size_t size);

    uint64_t size() const { return _size; }
    bool looksLikePdf() const;
    const std::string& error() const { return _error; }

    // Flushes the received bytes to disk. Only for a non-empty upload that looks like a PDF.
    bool finish();
    // After finish: the content hash and the file holding the bytes.
    std::string sha256() { return _hash.hex(); }
    const std::filesystem::path& file() const { return _tmp; }

private:
    bool write(const char* data, size_t size);

    std::filesystem::path _dir;
    std::filesystem::path _tmp;
    std::optional<durable::NewFile> _file;
    Sha256 _hash;
    std::string _head;
    uint64_t _size = 0;
    std::string _error;
};
