// The shared text of metadata fields: key labels and JSON values as every screen shows them.
#include "utils/field_text.h"

#include <QtTest>

using nlohmann::ordered_json;

// Checks FieldText's key-to-label and JSON-to-text conversions against tables of inputs and their
// expected text.
class TestFieldText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `kept`: metadata field labels (empty pieces stay empty words); `dropped`: schema labels,
    // document types and citation metadata (empty pieces left out).
    void keyToWords_data() {
        // Each row gives one key and its expected label under both ways of handling empty pieces.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("two words") << "property_address"
                                   << "Property Address"
                                   << "Property Address";
        QTest::newRow("amount") << "total_amount"
                                << "Total Amount"
                                << "Total Amount";
        // Only the first character of each underscore piece is upper-cased and the rest is kept as
        // is, so camel case is neither split nor lowered.
        QTest::newRow("inner capitals kept") << "vendorID"
                                             << "VendorID"
                                             << "VendorID";
        QTest::newRow("camel case kept") << "vendorName"
                                         << "VendorName"
                                         << "VendorName";
        QTest::newRow("invoice total") << "invoice_total"
                                       << "Invoice Total"
                                       << "Invoice Total";
        QTest::newRow("rest unchanged") << "total_USD_amount"
                                        << "Total USD Amount"
                                        << "Total USD Amount";
        // "ID" stays upper case because only the first letter of each piece is touched.
        QTest::newRow("upper-case piece") << "vat_ID"
                                          << "Vat ID"
                                          << "Vat ID";
        // Splitting "a__b" on underscores gives "a", "" and "b". Keep joins all three with spaces
        // to make "A  B", while Drop leaves out the empty one to make "A B".
        QTest::newRow("doubled underscore") << "a__b"
                                            << "A  B"
                                            << "A B";
        QTest::newRow("doubled underscore in a key") << "total__amount"
                                                     << "Total  Amount"
                                                     << "Total Amount";
        // The empty piece before the underscore becomes a leading space under Keep and disappears
        // under Drop.
        QTest::newRow("leading underscore") << "_x"
                                            << " X"
                                            << "X";
        QTest::newRow("two leading underscores") << "__a"
                                                 << "  A"
                                                 << "A";
        QTest::newRow("trailing underscore") << "x_"
                                             << "X "
                                             << "X";
        // An empty key gives empty text either way.
        QTest::newRow("empty key") << ""
                                   << ""
                                   << "";
        // Upper-casing a digit leaves it unchanged.
        QTest::newRow("digit first") << "2nd_line"
                                     << "2nd Line"
                                     << "2nd Line";
        QTest::newRow("non-ASCII first letter")
            << QString::fromUtf8("ümlaut_wert") << QString::fromUtf8("Ümlaut Wert") << QString::fromUtf8("Ümlaut Wert");
        // One character in, one character out: no "SS" for a leading sharp s.
        QTest::newRow("sharp s") << QString::fromUtf8("ßtraße") << QString::fromUtf8("ßtraße")
                                 << QString::fromUtf8("ßtraße");
    }
    // The first comparison shows that the default for empty pieces is Keep.
    void keyToWords() {
        QFETCH(QString, key);
        QFETCH(QString, kept);
        QFETCH(QString, dropped);
        QCOMPARE(FieldText::formatFieldName(key), kept);
        QCOMPARE(FieldText::formatFieldName(key, FieldText::EmptyPieces::Keep), kept);
        QCOMPARE(FieldText::formatFieldName(key, FieldText::EmptyPieces::Drop), dropped);
    }

    // `json` is parsed, so numbers arrive as the reader gives them.
    void jsonValueAsText_data() {
        // text uses the default for null, while textNullSpelled passes "null" as the text for
        // null.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("textNullSpelled");
        QTest::newRow("string") << QByteArray(R"("Acme Ltd")") << "Acme Ltd"
                                << "Acme Ltd";
        // Escaped quotes come out as plain quotes: a string value is shown without JSON quoting.
        QTest::newRow("string, quotes not escaped") << QByteArray("\"say \\\"hi\\\"\"") << R"(say "hi")"
                                                    << R"(say "hi")";
        QTest::newRow("non-ASCII string")
            << QByteArray(R"("Zürich")") << QString::fromUtf8("Zürich") << QString::fromUtf8("Zürich");
        // The empty string and null both give empty text by default and differ only when null is
        // spelled out.
        QTest::newRow("empty string is not null") << QByteArray(R"("")") << ""
                                                  << "";
        QTest::newRow("text that reads null") << QByteArray(R"("null")") << "null"
                                              << "null";
        QTest::newRow("whole number") << QByteArray("85") << "85"
                                      << "85";
        QTest::newRow("negative") << QByteArray("-3") << "-3"
                                  << "-3";
        // Numbers are written from the parsed value, not the source text: 2.50 becomes 2.5.
        QTest::newRow("trailing zero dropped") << QByteArray("2.50") << "2.5"
                                               << "2.5";
        // A whole real keeps ".0", so it is never shown as an integer.
        QTest::newRow("whole real keeps .0") << QByteArray("2.0") << "2.0"
                                             << "2.0";
        QTest::newRow("true") << QByteArray("true") << "true"
                              << "true";
        QTest::newRow("false") << QByteArray("false") << "false"
                               << "false";
        QTest::newRow("null") << QByteArray("null") << ""
                              << "null";
        // Arrays and objects are dumped compactly. The nested null stays "null" even in the first
        // column, because the spelling for null applies only to a top-level null.
        QTest::newRow("list") << QByteArray("[1, \"a\"]") << R"([1,"a"])"
                              << R"([1,"a"])";
        QTest::newRow("object") << QByteArray(R"({"a": null})") << R"({"a":null})"
                                << R"({"a":null})";
    }
    void jsonValueAsText() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(QString, textNullSpelled);
        // parse throws on bad JSON, and every row here is valid.
        const ordered_json value = ordered_json::parse(json.toStdString());
        QCOMPARE(FieldText::jsonText(value), text);
        QCOMPARE(FieldText::jsonText(value, QStringLiteral("null")), textNullSpelled);
    }
};

QTEST_MAIN(TestFieldText)
#include "tst_field_text.moc"
