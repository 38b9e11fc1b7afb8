#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

// Text rules shared by the screens that show and edit extracted metadata.
namespace FieldText {

// What a key's empty pieces (a doubled, leading or trailing "_") become in its label.
enum class EmptyPieces {
    Keep, // an empty word: "a__b" -> "A  B", "_x" -> " X" (metadata field labels)
    Drop, // left out: "a__b" -> "A B", "_x" -> "X" (schema labels, document types, citations)
};

// "property_address" -> "Property Address": split at "_", upper-case the first character of
// each piece and leave the rest unchanged ("vendorID" -> "VendorID"), join with single spaces.
QString formatFieldName(const QString& key, EmptyPieces empty = EmptyPieces::Keep);

// Material icon code point for a metadata field, first match wins (case-sensitive on the key):
// "type" category, "amount"/"price" money, "date" calendar, "address" pin, else text fields.
char16_t iconForField(const QString& key);

// A JSON value as text: strings as they are, numbers as the reader gives them (85 stays 85,
// 2.50 becomes 2.5, 2.0 stays 2.0), true/false as words, lists and objects in their JSON
// form, null as `nullText` ("" unless given).
QString jsonText(const nlohmann::ordered_json& value, const QString& nullText = QString());

// The text parsed as a whole number (surrounding white space ignored); none when it does not parse.
std::optional<long long> parseWholeNumber(const QString& text);

// A file name as one URI component: UTF-8, everything but letters, digits and - _ . ! ~ * ' ( )
// percent-encoded (a space becomes %20, # becomes %23).
QString uriComponent(const QString& text);

// What the backend writes in place of a file's values when it could not read the file
// ("Corrupted_File", "Extraction_Failed"): never a value to show, edit or file under.
bool isProblemMarker(const QString& text);

// Flags the backend keeps among the metadata ("ocr_used"): facts about the reading, not
// fields a person edits or approves.
bool isFlagKey(const QString& key);

// The editable fields of extracted metadata, in order: flags left out, markers shown empty.
// `unreadable` (when given) tells whether a marker was found.
std::vector<std::pair<QString, QString>> editableFields(const nlohmann::ordered_json& metadata,
                                                        bool* unreadable = nullptr);

// The note shown instead of values for a file the backend could not read.
inline const QString kUnreadableNote = QStringLiteral("This file could not be read");

} // namespace FieldText
