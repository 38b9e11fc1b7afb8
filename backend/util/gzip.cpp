#include "util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

std::string gzipCompress(std::string_view data, int level) {
    z_stream zs{};
    // 15 window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

bool acceptsGzip(std::string_view header) {
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string_view::npos) end = header.size();
        std::string item(header.substr(start, end - start));
        start = end + 1;
        std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return std::tolower(c); });
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        const size_t semi = item.find(';');
        const std::string coding = item.substr(0, semi);
        if (coding != "gzip" && coding != "*") continue;
        if (semi != std::string::npos) {
            const size_t q = item.find("q=", semi);
            if (q != std::string::npos) {
                try {
                    if (std::stod(item.substr(q + 2)) <= 0) return false;
                } catch (...) {
                    return false;
                }
            }
        }
        return true;
    }
    return false;
}
