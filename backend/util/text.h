#pragma once

#include <string>
#include <string_view>

namespace strings {

// ASCII letters lowered; other bytes (UTF-8 included) as they are.
std::string lower(std::string s);
// Without the leading and trailing blanks.
std::string trim(std::string_view s, std::string_view blanks = " \t\r\n\f\v");
// At most `max` bytes, cut at a UTF-8 character boundary.
std::string cutUtf8(const std::string& s, std::size_t max);

} // namespace strings
