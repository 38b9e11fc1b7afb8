// The event reader for large replies against nlohmann::json's own parser: for each input
// both must accept or refuse it alike, and report the same values in the same order.
#include "utils/json_events.h"

#include <QtTest>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Every event as one line of text.
class Recorder final : public JsonEventHandler {
public:
    // Holds one line per event, in order. Strings and keys are kept as hex of their raw bytes, so
    // even bytes that are not text compare exactly.
    QStringList events;
    // A negative value means the recorder never stops.
    int stopAfter = -1; // stop reading once this many events were seen

    bool null() override { return add("null"); }
    bool boolean(bool v) override { return add(v ? "true" : "false"); }
    bool integer(std::int64_t v) override { return add("int " + QString::number(v)); }
    bool unsignedInteger(std::uint64_t v) override { return add("uint " + QString::number(v)); }
    bool real(double v) override {
        char text[40];
        // Seventeen significant digits tell any two doubles apart, so both readers must produce
        // the identical double to match.
        std::snprintf(text, sizeof text, "%.17g", v);
        return add(QStringLiteral("real ") + text);
    }
    bool string(std::string_view s) override { return add("string " + hex(s)); }
    bool key(std::string_view s) override { return add("key " + hex(s)); }
    bool startObject() override { return add("{"); }
    bool endObject() override { return add("}"); }
    bool startArray() override { return add("["); }
    bool endArray() override { return add("]"); }

private:
    static QString hex(std::string_view s) {
        return QString::fromLatin1(QByteArray(s.data(), qsizetype(s.size())).toHex());
    }
    // Records the event before deciding. With stopAfter 3, the third call stores its event, finds
    // 3 < 3 false, and asks the reader to stop.
    bool add(const QString& event) {
        events << event;
        return stopAfter < 0 || events.size() < stopAfter;
    }
};

// nlohmann's events handed to the same recorder.
class Forward final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Adapts nlohmann's SAX callbacks onto the Recorder, so both readers write into the same event
    // format.
    explicit Forward(Recorder& r) : _r(r) {}
    bool null() override { return _r.null(); }
    bool boolean(bool v) override { return _r.boolean(v); }
    bool number_integer(number_integer_t v) override { return _r.integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return _r.unsignedInteger(v); }
    // The library's raw number text is ignored, so only the parsed double is compared.
    bool number_float(number_float_t v, const string_t&) override { return _r.real(v); }
    bool string(string_t& s) override { return _r.string(s); }
    // Binary values come only from binary formats, never from JSON text.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return _r.startObject(); }
    bool key(string_t& s) override { return _r.key(s); }
    bool end_object() override { return _r.endObject(); }
    bool start_array(std::size_t) override { return _r.startArray(); }
    bool end_array() override { return _r.endArray(); }
    // Returning false makes sax_parse stop and report failure at the first error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    Recorder& _r;
};

} // namespace

class TestJsonEvents final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // valid is the library's verdict for each row and is itself checked before the reader is
    // tested.
    void sameAsTheLibrary_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        auto row = [](const char* name, const QByteArray& json, bool valid) { QTest::newRow(name) << json << valid; };
        // Accepted.
        row("listing", R"({"files": [{"id": "a", "metadata": {"k": null, "n": [1, -2, 3.5, true, false]}}], "x": {}})",
            true);
        row("white space everywhere", " \t\r\n[ 1 , { \"a\" : [ ] } , \"\" ] \n", true);
        row("scalar root", "\"just text\"", true);
        row("byte order mark", "\xEF\xBB\xBF{}", true);
        row("keys given twice", R"({"a": 1, "a": 2})", true);
        row("escapes", "[\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\", \"\\u0000\\u001f\\u00e9\\u20AC\\uFFFF\"]", true);
        row("escape after plain text", R"(["plain then \n then plain", "x\u0041y"])", true);
        row("surrogate pair", R"(["\ud83d\ude00", "\uD800\uDC00", "\uDBFF\uDFFF"])", true);
        row("UTF-8 of every length",
            "[\"\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"]",
            true);
        // Non-negative whole numbers reach the recorder as unsigned events and negative ones as
        // signed events, so the reader must split them the same way.
        row("whole numbers", "[0, -0, 7, -7, 9223372036854775807, -9223372036854775808, 18446744073709551615]", true);
        // These numbers fit in no 64-bit type yet are accepted, so the reader must report them
        // exactly as the library does.
        row("whole numbers beyond 64 bits",
            "[18446744073709551616, -9223372036854775809, 123456789012345678901234567890]", true);
        row("real numbers", "[0.1, -0.0, 1.5e3, 1E+2, 2e-2, 1.7976931348623157e308, 5e-324, 2.4703282292062328e-324]",
            true);
        // Underflow to zero is accepted, while overflow in the rows below is refused.
        row("real numbers that round to zero", "[1e-400, -1e-400, 0.0000001e-330]", true);
        // The reader must accept 5000 levels of nesting, just as the library does.
        row("deep nesting", QByteArray(5000, '[') + QByteArray(5000, ']'), true);
        // Refused.
        row("empty", "", false);
        row("white space only", "  \n", false);
        row("two values", "{} {}", false);
        row("text after the value", "[1] x", false);
        row("unclosed object", "{\"a\": 1", false);
        row("unclosed array", QByteArray(100, '['), false);
        row("trailing comma in a list", "[1,]", false);
        row("trailing comma in an object", R"({"a": 1,})", false);
        row("missing colon", R"({"a" 1})", false);
        row("key not a string", "{1: 2}", false);
        row("mismatched close", "[1}", false);
        row("leading zero", "01", false);
        row("leading zero in a list", "[01]", false);
        row("point without digits", "[1.]", false);
        row("point first", "[.5]", false);
        row("plus sign", "[+1]", false);
        row("minus alone", "[-]", false);
        row("exponent without digits", "[1e]", false);
        row("exponent sign without digits", "[1e+]", false);
        row("real beyond range", "[1e400]", false);
        row("negative real beyond range", "[-1.8e308]", false);
        row("short literal", "[tru]", false);
        row("literal cut off", "nul", false);
        row("literal in capitals", "[True]", false);
        row("unterminated string", "[\"abc", false);
        row("control character in a string", "[\"a\x01\"]", false);
        row("tab in a string", "[\"a\tb\"]", false);
        row("unknown escape", R"(["\x41"])", false);
        row("short unicode escape", R"(["\u12"])", false);
        row("lone high surrogate", R"(["\ud800"])", false);
        row("high surrogate then text", R"(["\ud800x"])", false);
        row("high surrogate then another", R"(["\ud800\ud800"])", false);
        row("lone low surrogate", R"(["\udc00"])", false);
        row("overlong UTF-8", "[\"\xC0\xAF\"]", false);
        row("overlong three bytes", "[\"\xE0\x80\xAF\"]", false);
        row("UTF-8 surrogate", "[\"\xED\xA0\x80\"]", false);
        row("beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false);
        row("continuation byte alone", "[\"\x80\"]", false);
        row("sequence cut short", "[\"\xE2\x82\"]", false);
        row("sequence cut by the end", "\"\xE2\x82", false);
        row("invalid byte", "[\"\xFF\"]", false);
        row("half a byte order mark", "\xEF\xBB{}", false);
        row("comment", "[1 /* no */]", false);
    }
    // Rows that are refused compare only the verdict and the error, because the two readers may
    // emit different partial events before stopping.
    void sameAsTheLibrary() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        Recorder library;
        Forward forward(library);
        const bool libraryOk = nlohmann::json::sax_parse(json.constData(), json.constData() + json.size(), &forward);
        // A wrong row in the table fails here instead of being blamed on the reader.
        QCOMPARE(libraryOk, valid); // the table itself is right
        Recorder ours;
        const JsonEventsResult result = readJsonEvents(std::string_view(json.constData(), size_t(json.size())), ours);
        QCOMPARE(result.ok, valid);
        // A refused input must carry an error message, and an accepted one must carry none.
        QCOMPARE(result.error.empty(), valid);
        if (valid) QCOMPARE(ours.events, library.events);
    }

    // A handler that stops ends the reading there, without an error of the input.
    void handlerStops() {
        Recorder r;
        r.stopAfter = 3;
        const JsonEventsResult result = readJsonEvents(R"([1, 2, 3, 4])", r);
        QVERIFY(!result.ok);
        QVERIFY(result.error.empty());
        QCOMPARE(r.events, (QStringList{"[", "uint 1", "uint 2"}));
    }
};

// No widgets are needed, so a core application is enough.
QTEST_GUILESS_MAIN(TestJsonEvents)
#include "tst_json_events.moc"
