#pragma once

#include <string>
#include <string_view>

// gzip (RFC 1952) of a whole text; empty when compression failed.
std::string gzipCompress(std::string_view data, int level = 6);

// Whether an Accept-Encoding header value allows gzip (a q=0 entry refuses it).
bool acceptsGzip(std::string_view acceptEncoding);
