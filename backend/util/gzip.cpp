/*
 * Builds gzip bodies in one pass and decides from an Accept-Encoding header whether a client will
 * take them. acceptedCodings splits the header at commas, trims each entry and derives a
 * lower-cased coding name from the part before any ';'. acceptsGzip walks those entries and
 * answers from the first one naming gzip or "*".
 */
#include "util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

std::string gzipCompress(std::string_view data, int level) {
    z_stream zs{};
    // 15 window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    // deflateBound is the most deflate can produce for this input size, so one Z_FINISH call fits
    // the whole stream; out is then shrunk to total_out.
    out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Any result other than Z_STREAM_END gives an empty string, which callers take as failure.
    return rc == Z_STREAM_END ? out : std::string();
}

std::vector<AcceptedCoding> acceptedCodings(std::string_view header) {
    std::vector<AcceptedCoding> out;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view item = header.substr(start, end - start);
        start = end + 1;
        const size_t b = item.find_first_not_of(" \t");
        // Blank entries, as in "gzip, ,br", are skipped.
        if (b == std::string_view::npos) continue;
        item = item.substr(b, item.find_last_not_of(" \t") - b + 1);
        std::string coding;
        // Blanks inside the name are dropped too, so " GZip ;q=0.5" yields "gzip".
        for (unsigned char c : item.substr(0, item.find(';')))
            if (!std::isspace(c)) coding += static_cast<char>(std::tolower(c));
        out.push_back({item, std::move(coding)});
    }
    return out;
}

bool acceptsGzip(std::string_view header) {
    for (const auto& [text, coding] : acceptedCodings(header)) {
        // Only the first gzip or "*" entry decides: "gzip;q=0, *" refuses even though "*" follows.
        if (coding != "gzip" && coding != "*") continue;
        const size_t semi = text.find(';');
        if (semi != std::string_view::npos) {
            std::string params;
            for (unsigned char c : text.substr(semi))
                if (!std::isspace(c)) params += static_cast<char>(std::tolower(c));
            const size_t q = params.find("q=");
            if (q != std::string::npos) {
                try {
                    // For "gzip;q=0.5", params is ";q=0.5" and stod reads 0.5, so gzip is
                    // accepted; q=0 or a value that does not parse refuses it.
                    if (std::stod(params.substr(q + 2)) <= 0) return false;
                } catch (...) {
                    return false;
                }
            }
        }
        return true;
    }
    // Reached when no entry names gzip or "*", including an empty header.
    return false;
}
