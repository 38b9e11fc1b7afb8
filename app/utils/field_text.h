#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

// Text rules shared by the screens that show and edit extracted metadata.
namespace FieldText {

// "property_address" -> "Property Address": split at "_", upper-case the first character of
// each piece, join with single spaces ("a__b" -> "A  B", "vendorID" -> "VendorID").
QString formatFieldName(const QString& key);

// Material icon code point for a metadata field, first match wins (case-sensitive on the key):
// "type" category, "amount"/"price" money, "date" calendar, "address" pin, else text fields.
char16_t iconForField(const QString& key);

// A JSON value as an editable text: strings as they are, numbers as the reader gives them
// (85 stays 85, 2.50 becomes 2.5, 2.0 stays 2.0), true/false as words, null as "".
QString jsonText(const nlohmann::ordered_json& value);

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
