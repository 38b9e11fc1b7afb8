// The Command Center reads its archive listings with our own JSON event reader. Whatever
// the bytes, it must agree with the JSON library the rest of the app uses: the same
// inputs accepted, and the same values, in the same order, from those it accepts. The one
// difference: a NUL byte, which ends the input for the library and is refused here.
#include "utils/json_events.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Builds the library's value from our reader's events, with the library's own builder.
class Builder final : public JsonEventHandler {
public:
    explicit Builder(Json& result) : _dom(result, false) {}
    bool null() override { return _dom.null(); }
    bool boolean(bool value) override { return _dom.boolean(value); }
    bool integer(std::int64_t value) override { return _dom.number_integer(value); }
    bool unsignedInteger(std::uint64_t value) override { return _dom.number_unsigned(value); }
    bool real(double value) override { return _dom.number_float(value, {}); }
    bool string(std::string_view utf8) override {
        std::string copy(utf8);
        return _dom.string(copy);
    }
    bool key(std::string_view utf8) override {
        std::string copy(utf8);
        return _dom.key(copy);
    }
    bool startObject() override { return _dom.start_object(std::size_t(-1)); }
    bool endObject() override { return _dom.end_object(); }
    bool startArray() override { return _dom.start_array(std::size_t(-1)); }
    bool endArray() override { return _dom.end_array(); }

private:
    nlohmann::detail::json_sax_dom_parser<Json> _dom;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Json expected = Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
    Json read;
    Builder builder(read);
    const JsonEventsResult result = readJsonEvents(input, builder);
    if (!result.ok && result.error.empty()) std::abort(); // a refusal says why
    // A NUL byte is never JSON; the library takes one for the end of the input.
    if (input.find('\0') != std::string_view::npos) {
        if (result.ok) std::abort();
        return 0;
    }
    if (result.ok == expected.is_discarded()) std::abort();        // accepted by one only
    if (result.ok && !(read == expected)) std::abort();            // a different value
    if (result.ok && read.dump() != expected.dump()) std::abort(); // a different order
    return 0;
}
