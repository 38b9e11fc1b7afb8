/*
 * Turns backend metadata keys and JSON values into display text and form fields. Keys become
 * titled labels and choose an icon code point by substring. JSON values become plain text.
 * editableFields gathers an object's key/text pairs for editing, skipping the flag key and
 * blanking problem markers.
 */
#include "utils/field_text.h"

#include <QStringList>
#include <QUrl>

namespace FieldText {

QString formatFieldName(const QString& key, EmptyPieces empty) {
    // Keep vs Skip: for "invoice__total", Keep gives "Invoice  Total" (the empty piece leaves two
    // spaces) and Skip gives "Invoice Total". Only each piece's first character is raised.
    QStringList pieces =
        key.split(QLatin1Char('_'), empty == EmptyPieces::Keep ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
    for (QString& piece : pieces) {
        if (!piece.isEmpty()) piece[0] = piece[0].toUpper();
    }
    return pieces.join(QLatin1Char(' '));
}

char16_t iconForField(const QString& key) {
    // The checks run in order and are case-sensitive, so "due_date_type" matches "type" before
    // "date".
    if (key.contains(QLatin1String("type"))) return 0xe574;                                           // category
    if (key.contains(QLatin1String("amount")) || key.contains(QLatin1String("price"))) return 0xe227; // attach_money
    if (key.contains(QLatin1String("date"))) return 0xe916;                                           // date_range
    if (key.contains(QLatin1String("address"))) return 0xe0c8;                                        // location_on
    return 0xe262;                                                                                    // text_fields
}

QString jsonText(const nlohmann::ordered_json& value, const QString& nullText) {
    if (value.is_null()) return nullText;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // Non-string values are dumped as JSON: 12 gives "12", true gives "true", and strings inside
    // arrays keep their quotes.
    return QString::fromStdString(value.dump());
}

std::optional<long long> parseWholeNumber(const QString& text) {
    bool ok = false;
    // Surrounding whitespace is trimmed, so " 42 " gives 42. Decimals, empty text and values
    // beyond long long give nullopt.
    const long long n = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

QString uriComponent(const QString& text) {
    // The listed characters are kept unencoded on top of the usual unreserved set; a space becomes
    // %20.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

bool isProblemMarker(const QString& text) {
    const QString t = text.trimmed();
    return t == QLatin1String("Corrupted_File") || t == QLatin1String("Extraction_Failed");
}

bool isFlagKey(const QString& key) { return key == QLatin1String("ocr_used"); }

std::vector<std::pair<QString, QString>> editableFields(const nlohmann::ordered_json& metadata, bool* unreadable) {
    std::vector<std::pair<QString, QString>> out;
    bool marker = false;
    // Metadata that is not an object yields an empty list and reports unreadable as false.
    if (metadata.is_object())
        for (const auto& [key, value] : metadata.items()) {
            const QString k = QString::fromStdString(key);
            if (isFlagKey(k)) continue;
            QString text = jsonText(value);
            if (isProblemMarker(text)) {
                marker = true;
                // The key stays in the list with empty text, so the field can still be filled in.
                text.clear();
            }
            out.emplace_back(k, std::move(text));
        }
    // The out-parameter is optional and is written only when non-null.
    if (unreadable) *unreadable = marker;
    return out;
}

} // namespace FieldText
