#pragma once

#include <string>
#include <string_view>
#include <vector>

// gzip (RFC 1952) of a whole text; empty when compression failed.
std::string gzipCompress(std::string_view data, int level = 6);

// Whether an Accept-Encoding header value allows gzip (a q=0 entry refuses it).
bool acceptsGzip(std::string_view acceptEncoding);

// One entry of an Accept-Encoding list: the entry as sent (outer blanks trimmed) and its
// coding, lower-cased and without blanks ("gzip" of " GZip ;q=0.5").
struct AcceptedCoding {
    std::string_view text;
    std::string coding;
};
std::vector<AcceptedCoding> acceptedCodings(std::string_view acceptEncoding);
