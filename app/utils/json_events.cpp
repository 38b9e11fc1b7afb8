/*
 * Reads one JSON value in a single forward pass and hands each token to the handler as soon as it
 * is complete. run skips a byte order mark, then values drives the loop. An opening bracket pushes
 * an object/array flag onto a stack instead of recursing, and after each complete value the stack
 * is unwound past closing brackets or a comma. Strings, literals and numbers are read by their own
 * helpers, each moving the cursor past what it read. The first failure stops everything, whether
 * the input is bad or a handler returns false, but only bad input records a message with its byte
 * offset.
 */
#include "utils/json_events.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace {

// Holds one read's state: the cursor, the stack of open containers and the escape buffer. run
// never resets the cursor, so each Scanner reads one input once.
class Scanner {
public:
    Scanner(std::string_view json, JsonEventHandler& handler)
        : _begin(json.data()), _p(json.data()), _end(json.data() + json.size()), _h(handler) {}

    JsonEventsResult run() {
        JsonEventsResult result;
        // A UTF-8 byte order mark before the value is skipped.
        if (_end - _p >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) _p += 3;
        // values stops after the first complete top-level value, so atEnd is what rejects anything
        // after it; "1 2" fails at byte 2.
        result.ok = values() && atEnd();
        // A handler that returned false never reached fail, so the error stays empty while ok is
        // false.
        result.error = std::move(_error);
        return result;
    }

private:
    // Unsigned so comparisons with bytes like 0xEF hold where char is signed; callers check the
    // remaining length before reading ahead.
    unsigned char byte(std::ptrdiff_t at) const { return static_cast<unsigned char>(_p[at]); }

    // The offset counts from the very first byte, so a skipped byte order mark is included;
    // returning false lets callers write return fail(...).
    bool fail(const char* what) {
        _error = std::string(what) + " at byte " + std::to_string(_p - _begin);
        return false;
    }

    // Only the four JSON white space bytes count: a form feed then fails as an unexpected
    // character.
    void skipSpace() {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
    }

    bool atEnd() {
        skipSpace();
        return _p == _end || fail("unexpected text after the value");
    }

    // The whole value, containers without recursion (so any depth reads).
    bool values() {
        // Each turn reads one value. A bracket either closes at once or is pushed and loops back
        // for its first value; a scalar falls through to the closing loop below.
        for (;;) {
            skipSpace();
            if (_p == _end) return fail("unexpected end of input");
            if (*_p == '{' || *_p == '[') {
                // The test also steps the cursor past the bracket.
                const bool object = *_p++ == '{';
                if (!(object ? _h.startObject() : _h.startArray())) return false;
                skipSpace();
                // An empty container opens and closes at once without touching the stack.
                if (_p != _end && *_p == (object ? '}' : ']')) {
                    ++_p;
                    if (!(object ? _h.endObject() : _h.endArray())) return false;
                } else {
                    // For an object the first member's key and colon are read here, so the next
                    // turn reads only its value.
                    _containers.push_back(object);
                    if (object && !member()) return false;
                    continue; // its first value
                }
            } else if (!scalar()) {
                return false;
            }
            // A value is complete: close what ends here, up to the next value.
            for (;;) {
                // With no open container the top-level value is done; atEnd judges what follows.
                if (_containers.empty()) return true;
                skipSpace();
                if (_p == _end) return fail("unexpected end of input");
                const bool object = _containers.back();
                // A comma means another element: an object reads its key first, then the break
                // returns to the outer loop for the value. A trailing comma fails there, in member
                // for "{"a":1,}" and in number for "[1,]".
                if (*_p == ',') {
                    ++_p;
                    if (object && !member()) return false;
                    break;
                }
                // Any other byte fails, such as the mismatched closer in "[1}".
                if (*_p != (object ? '}' : ']')) return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
                ++_p;
                // After the pop the loop repeats, so "[[1]]" closes both arrays before returning.
                _containers.pop_back();
                if (!(object ? _h.endObject() : _h.endArray())) return false;
            }
        }
    }

    // A member's key and colon; its value follows.
    bool member() {
        skipSpace();
        if (_p == _end || *_p != '"') return fail("expected a key");
        std::string_view key;
        // The key reaches the handler before the colon is checked, so a handler may see a key from
        // input that then fails.
        if (!string(key) || !_h.key(key)) return false;
        skipSpace();
        if (_p == _end || *_p != ':') return fail("expected ':'");
        ++_p;
        return true;
    }

    // values already checked that the cursor is not at the end.
    bool scalar() {
        switch (*_p) {
        case '"': {
            std::string_view text;
            // The view may point into the buffer, which the next string with escapes overwrites.
            return string(text) && _h.string(text);
        }
        case 't': return literal("true") && _h.boolean(true);
        case 'f': return literal("false") && _h.boolean(false);
        case 'n': return literal("null") && _h.null();
        // Any byte that cannot start a number is reported there as an unexpected character.
        default: return number();
        }
    }

    bool literal(std::string_view word) {
        // Compares at most the bytes left, so a cut-off "tru" fails instead of reading past the
        // end.
        if (std::string_view(_p, std::min<size_t>(word.size(), size_t(_end - _p))) != word)
            return fail("invalid literal");
        _p += word.size();
        return true;
    }

    // ---- strings ----

    // `_p` at the opening quote. A string without escapes is a view of the input.
    bool string(std::string_view& out) {
        // First pass: while no escape appears, the result is a view of the input between the
        // quotes, with no copy.
        const char* start = ++_p;
        for (;;) {
            if (_p == _end) return fail("unterminated string");
            const unsigned char c = byte(0);
            if (c == '"') {
                out = std::string_view(start, size_t(_p - start));
                ++_p;
                return true;
            }
            // At the first backslash the second pass takes over, starting from a copy of the bytes
            // read so far.
            if (c == '\\') break;
            if (c < 0x20) return fail("control character in a string");
            if (c < 0x80) ++_p;
            else if (!utf8Sequence()) return false;
        }
        // assign replaces the text of any earlier string, which is why a handler must copy a view
        // it keeps.
        _buffer.assign(start, _p);
        for (;;) {
            if (_p == _end) return fail("unterminated string");
            const unsigned char c = byte(0);
            if (c == '"') {
                out = _buffer;
                ++_p;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20) {
                return fail("control character in a string");
            } else if (c < 0x80) {
                _buffer.push_back(char(c));
                ++_p;
            } else {
                const char* from = _p;
                if (!utf8Sequence()) return false;
                _buffer.append(from, _p);
            }
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no
    // surrogates, nothing beyond U+10FFFF).
    bool utf8Sequence() {
        // The lead byte fixes the length. For some leads the second byte's range is narrowed:
        // after 0xE0 it must be at least 0xA0 (no overlong forms), after 0xED at most 0x9F (no
        // surrogates), after 0xF0 at least 0x90, and after 0xF4 at most 0x8F (nothing beyond
        // U+10FFFF). Leads 0x80 to 0xC1 and 0xF5 and above are refused.
        const unsigned char c = byte(0);
        int length;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) length = 3, low = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) length = 3;
        else if (c == 0xED) length = 3, high = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) length = 3;
        else if (c == 0xF0) length = 4, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else if (c == 0xF4) length = 4, high = 0x8F;
        else return fail("invalid UTF-8");
        // The length is checked before the continuation bytes are read, so a sequence cut short by
        // the end of the input fails.
        if (_end - _p < length) return fail("invalid UTF-8");
        if (byte(1) < low || byte(1) > high) return fail("invalid UTF-8");
        for (int i = 2; i < length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF) return fail("invalid UTF-8");
        _p += length;
        return true;
    }

    // Exactly four hex digits in either case, so "00e9" gives 0xE9; the cursor moves only when all
    // four are valid.
    bool hex4(unsigned& out) {
        if (_end - _p < 4) return fail("invalid \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = _p[i];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
            else return fail("invalid \\u escape");
            out = out * 16 + digit;
        }
        _p += 4;
        return true;
    }

    // `_p` at the backslash.
    bool escape() {
        if (_end - _p < 2) return fail("unterminated string");
        const char c = _p[1];
        _p += 2;
        switch (c) {
        case '"': _buffer.push_back('"'); return true;
        case '\\': _buffer.push_back('\\'); return true;
        case '/': _buffer.push_back('/'); return true;
        case 'b': _buffer.push_back('\b'); return true;
        case 'f': _buffer.push_back('\f'); return true;
        case 'n': _buffer.push_back('\n'); return true;
        case 'r': _buffer.push_back('\r'); return true;
        case 't': _buffer.push_back('\t'); return true;
        case 'u': break;
        // The cursor goes back to the backslash so the error's offset points at it.
        default: _p -= 2; return fail("invalid escape");
        }
        unsigned code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return fail("lone high surrogate");
            _p += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        // Writes the code point as UTF-8 in one to four bytes: 0xE9 is below 0x800 and becomes
        // 0xC3 0xA9.
        if (code < 0x80) {
            _buffer.push_back(char(code));
        } else if (code < 0x800) {
            _buffer.push_back(char(0xC0 | (code >> 6)));
            _buffer.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            _buffer.push_back(char(0xE0 | (code >> 12)));
            _buffer.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            _buffer.push_back(char(0x80 | (code & 0x3F)));
        } else {
            _buffer.push_back(char(0xF0 | (code >> 18)));
            _buffer.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            _buffer.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            _buffer.push_back(char(0x80 | (code & 0x3F)));
        }
        return true;
    }

    // ---- numbers ----

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // At least one digit is required, so "1." and "1e" fail here.
    bool digits() {
        if (_p == _end || !isDigit(*_p)) return fail("invalid number");
        while (_p != _end && isDigit(*_p)) ++_p;
        return true;
    }

    // The cursor first steps over the sign, integer part, fraction and exponent to check the
    // grammar; only then is the span from start converted.
    bool number() {
        const char* start = _p;
        const bool negative = *_p == '-';
        if (negative) ++_p;
        if (_p == _end) return fail("invalid number");
        // A leading zero stands alone: in "01" the cursor stops after the 0, and the 1 then fails
        // as text after the value or as a missing comma.
        if (*_p == '0') ++_p;
        else if (*_p >= '1' && *_p <= '9') digits();
        else return fail(negative ? "invalid number" : "unexpected character");
        bool whole = true;
        if (_p != _end && *_p == '.') {
            ++_p;
            whole = false;
            if (!digits()) return false;
        }
        if (_p != _end && (*_p == 'e' || *_p == 'E')) {
            ++_p;
            whole = false;
            if (_p != _end && (*_p == '+' || *_p == '-')) ++_p;
            if (!digits()) return false;
        }
        // A number with no fraction or exponent is built up in 64 bits, stopping as soon as
        // another digit would overflow.
        if (whole) {
            std::uint64_t value = 0;
            bool fits = true;
            for (const char* d = start + (negative ? 1 : 0); d != _p && fits; ++d) {
                const unsigned digit = unsigned(*d - '0');
                // The check value > (UINT64_MAX - digit) / 10 cannot overflow itself.
                // 18446744073709551615 fits; 18446744073709551616 does not and is read as a real
                // number.
                if (value > (UINT64_MAX - digit) / 10) fits = false;
                else value = value * 10 + digit;
            }
            if (fits && !negative) return _h.unsignedInteger(value);
            // A negative number fits down to -2^63. That magnitude maps straight to INT64_MIN,
            // because negating it as int64 would overflow.
            if (fits && value <= std::uint64_t(INT64_MAX) + 1)
                return _h.integer(value == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(value));
            // Beyond 64 bits: a real number, as below.
        }
        double value = 0;
        // from_chars ignores the locale; any part of the span it leaves unread is an error.
        const auto [end, ec] = std::from_chars(start, _p, value);
        if (ec == std::errc::result_out_of_range) {
            // Too small (it rounds to zero) or too large: strtod tells which, reading the
            // number in the C library's locale as other JSON readers do.
            std::string text(start, _p);
            // Only '.' is swapped for the locale's decimal point, so strtod reads the same digits
            // under a comma locale.
            const char point = *std::localeconv()->decimal_point;
            for (char& c : text)
                if (c == '.') c = point;
            value = std::strtod(text.c_str(), nullptr);
        } else if (ec != std::errc() || end != _p) {
            return fail("invalid number");
        }
        // A value too large comes back from strtod as infinity and is refused, as 1e400 is; a tiny
        // one like 1e-400 comes back finite and is passed on.
        if (!std::isfinite(value)) return fail("number out of range");
        return _h.real(value);
    }

    const char* _begin;
    const char* _p;
    const char* _end;
    JsonEventHandler& _h;
    // One entry per open container, innermost last.
    std::vector<bool> _containers; // true for an object
    std::string _buffer;
    std::string _error;
};

} // namespace

// A new Scanner for each call, so nothing carries over between reads.
JsonEventsResult readJsonEvents(std::string_view json, JsonEventHandler& handler) {
    return Scanner(json, handler).run();
}
