#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

// The schema format and the rules of the schema editor, free of widgets so they can be
// checked on their own: built-in presets and industries, key normalisation, the bodies
// that are saved and exported, and reading a loaded schema or preset.
namespace SchemaRules {

inline const QString kConfidenceKey = QStringLiteral("confidence_score");
inline const QString kConfidenceDescription =
    QStringLiteral("A score from 1-100 on how confident you are in this extraction.");
inline const QString kDefaultIndustry = QStringLiteral("Property Management");
inline const QString kPresetFallbackIndustry = QStringLiteral("General Business");
inline const QString kDefaultIncomingDir = QStringLiteral("./Incoming");

// One row of the field editor as typed.
struct FieldText {
    QString key;
    QString description;
    bool operator==(const FieldText&) const = default;
};

// The four presets offered until the backend supplies its own.
const QList<nlohmann::ordered_json>& builtInPresets();
// "Property Management", "Legal Operations", "Healthcare", "Finance", "General Business".
const QStringList& builtInIndustries();

// Trimmed, lower-cased, every space an underscore: "  Vendor Name " -> "vendor_name".
QString normaliseKey(const QString& key);

// The fields a save sends, in row order: normalised keys, trimmed descriptions, rows with
// an empty key or description dropped, a repeated key kept at its first position with the
// later description. confidence_score is appended when the result has fields but not it.
// Empty when no row qualifies.
nlohmann::ordered_json fieldsForSave(const QList<FieldText>& rows);
// The fields an export copies: keys only trimmed, descriptions trimmed (empty allowed),
// rows with an empty key skipped; nothing appended.
nlohmann::ordered_json fieldsForExport(const QList<FieldText>& rows);

// The schema object in its fixed member order: industry, incoming_dir, fields_to_extract,
// folder_structure.
nlohmann::ordered_json schemaBody(const QString& industry, const QString& incomingDir,
                                  const nlohmann::ordered_json& fields, const QString& folderStructure);

// A schema as the editor shows it.
struct EditorContent {
    QString industry;
    QString incomingDir;
    QString folderStructure;
    QList<FieldText> fields;
};

// A loaded schema with its defaults filled in; none when it is not an object, when
// incoming_dir or folder_structure is there but not text, or fields_to_extract is there
// but not an object.
std::optional<EditorContent> readSchema(const nlohmann::ordered_json& schema);

// What applying `preset` puts into the editor (its incoming_dir is never used).
EditorContent readPreset(const nlohmann::ordered_json& preset);

// The chip label: the preset's name, else its industry, else "Preset".
QString presetLabel(const nlohmann::ordered_json& preset);

// The preset objects of a presets answer ({"presets": [...]}) in order, skipping entries
// that are not objects; none when the list is missing, not a list, or empty, so the
// current presets stay.
std::optional<QList<nlohmann::ordered_json>> readPresets(const nlohmann::ordered_json& answer);

} // namespace SchemaRules
