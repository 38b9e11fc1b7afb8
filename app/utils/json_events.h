#pragma once

// A strict JSON reader (RFC 8259, UTF-8) that hands each value to a handler as it reads
// it, with no tree in between: the way to read a large reply straight into the values a
// screen keeps. Strings come as views of the input, or of one reused buffer when they
// held escapes: a handler that keeps one copies it.
//
// It reads exactly what nlohmann::json's parser reads and reports the same values: a
// whole number is an unsigned integer, or a signed one when negative, and a real number
// when it has a fraction or an exponent or fits neither (a real number beyond double's
// range is an error); a leading byte order mark is skipped; nesting has no depth limit.
// One difference: a NUL byte is refused wherever it stands, where the library takes it
// for the end of the input and accepts what came before.

#include <cstdint>
#include <string>
#include <string_view>

class JsonEventHandler {
public:
    virtual ~JsonEventHandler() = default;
    // Each returns false to stop reading.
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool integer(std::int64_t value) = 0;
    virtual bool unsignedInteger(std::uint64_t value) = 0;
    virtual bool real(double value) = 0;
    virtual bool string(std::string_view utf8) = 0;
    virtual bool key(std::string_view utf8) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
};

struct JsonEventsResult {
    bool ok = false;
    // Why the bytes are not JSON (with the byte offset); empty when ok or when the
    // handler stopped the reading.
    std::string error;
};

// Reads `json`: one value with white space around it.
JsonEventsResult readJsonEvents(std::string_view json, JsonEventHandler& handler);
