/*
 * Holds the schema editor's rules as pure functions over nlohmann ordered_json, so key order
 * survives each step. Loaded JSON enters through readSchema, readPreset and readPresets, which
 * turn it into EditorContent rows and fill defaults. Typed rows leave through fieldsForSave or
 * fieldsForExport and are wrapped by schemaBody. The built-in presets and industries are
 * function-local statics, built once on first call and shared by reference afterwards.
 */
#include "screens/schema_builder/schema_rules.h"

#include "utils/field_text.h"

using nlohmann::ordered_json;

namespace SchemaRules {

namespace {

// QString::toStdString yields UTF-8, the encoding nlohmann::json expects for its strings.
std::string utf8(const QString& text) { return text.toStdString(); }

// The member's text, or `fallback` when it is missing or null.
QString textOr(const ordered_json& object, const char* key, const QString& fallback) {
    // A null member counts as missing, so {"industry": null} gives the fallback; any other
    // non-string value still goes through jsonText.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    return ::FieldText::jsonText(*it);
}

QList<FieldText> rowsOf(const ordered_json& fields) {
    QList<FieldText> rows;
    // Anything but an object, null or an array included, gives no rows, so the editor shows no
    // fields rather than failing.
    if (!fields.is_object()) return rows;
    for (const auto& [key, description] : fields.items())
        // The editor shows a description as text, anything else (null too) in its JSON form.
        rows.append({QString::fromStdString(key), ::FieldText::jsonText(description, QStringLiteral("null"))});
    return rows;
}

// The fields keep the given order and confidence_score is added last, so each built-in preset ends
// up with six fields.
ordered_json preset(const char* id, const char* name, const char* industry, const char* folders,
                    std::initializer_list<std::pair<const char*, const char*>> fields) {
    ordered_json f = ordered_json::object();
    for (const auto& [key, description] : fields) f[key] = description;
    f[utf8(kConfidenceKey)] = utf8(kConfidenceDescription);
    ordered_json p = ordered_json::object();
    p["id"] = id;
    p["name"] = name;
    p["industry"] = industry;
    p["folder_structure"] = folders;
    p["fields_to_extract"] = std::move(f);
    return p;
}

} // namespace

// A static local is initialised once, even with concurrent first calls, and the reference stays
// valid for the program's life; a preset's industry can differ from its name, e.g. "Solopreneur
// Accounting" is filed under "Finance".
const QList<ordered_json>& builtInPresets() {
    static const QList<ordered_json> presets{
        preset("property_management", "Property Management", "Property Management",
               "./Organized_Archives/{document_type}/{property_address}/",
               {{"document_type", "The category of the document (e.g., Lease, Invoice, Maintenance Request)"},
                {"property_address",
                 "The physical street address mentioned in the document. Replace spaces with underscores."},
                {"tenant_or_vendor", "The tenant, owner, or vendor name associated with this document."},
                {"date", "The primary date on the document in YYYY-MM-DD format"},
                {"total_amount", "The total monetary amount billed or paid. If none, output 0."}}),
        preset("legal_operations", "Legal Operations", "Legal Operations",
               "./Organized_Archives/{document_type}/{matter_id}/",
               {{"document_type", "Legal document category (e.g., Contract, NDA, Court Filing, Brief)"},
                {"matter_id", "Case or matter identifier. Replace spaces with underscores."},
                {"client_name", "Primary client or counterparty organization name."},
                {"date", "Execution or filing date in YYYY-MM-DD format"},
                {"total_amount", "Total retainer, settlement, or contract value. If none, output 0."}}),
        preset("solopreneur_accounting", "Solopreneur Accounting", "Finance",
               "./Organized_Archives/{document_type}/{vendor_name}/",
               {{"document_type", "Accounting document type (e.g., Receipt, Invoice, Tax Form)"},
                {"vendor_name", "Merchant, supplier, or issuing organization. Replace spaces with underscores."},
                {"tax_category", "Bookkeeping category (e.g., Software, Travel, Contractor)"},
                {"date", "Transaction or statement date in YYYY-MM-DD format"},
                {"total_amount", "Total monetary amount on the document. If none, output 0."}}),
        preset("healthcare_admin", "Healthcare Administration", "Healthcare",
               "./Organized_Archives/{document_type}/{department}/",
               {{"document_type", "Healthcare document type (e.g., Lab Report, Claim, Referral)"},
                {"department", "Clinical department or facility name. Replace spaces with underscores."},
                {"provider_name", "Attending physician or healthcare provider name."},
                {"date", "Service or document date in YYYY-MM-DD format"},
                {"total_amount", "Billed or co-pay monetary amount. If none, output 0."}}),
    };
    return presets;
}

// Holds each built-in preset's industry plus "General Business", the fallback that readPreset
// uses.
const QStringList& builtInIndustries() {
    static const QStringList industries{QStringLiteral("Property Management"), QStringLiteral("Legal Operations"),
                                        QStringLiteral("Healthcare"), QStringLiteral("Finance"),
                                        QStringLiteral("General Business")};
    return industries;
}

QString normaliseKey(const QString& key) { return key.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_')); }

ordered_json fieldsForSave(const QList<FieldText>& rows) {
    ordered_json fields = ordered_json::object();
    // Example: rows (" Vendor Name ", "Supplier"), ("date", "  "), ("vendor_name", "Merchant")
    // give {"vendor_name": "Merchant", "confidence_score": ...}; the second row drops because its
    // description trims to empty, and the third overwrites the first in place.
    for (const FieldText& row : rows) {
        const QString key = normaliseKey(row.key);
        const QString description = row.description.trimmed();
        // Assigning an existing key keeps its position and takes the later text.
        if (!key.isEmpty() && !description.isEmpty()) fields[utf8(key)] = utf8(description);
    }
    // The empty check makes an all-blank editor save {} with no lone confidence_score; a row
    // already keyed confidence_score keeps its own text and position.
    if (!fields.empty() && !fields.contains(utf8(kConfidenceKey)))
        fields[utf8(kConfidenceKey)] = utf8(kConfidenceDescription);
    return fields;
}

ordered_json fieldsForExport(const QList<FieldText>& rows) {
    ordered_json fields = ordered_json::object();
    for (const FieldText& row : rows) {
        // Unlike a save, the key is not normalised, so "Vendor Name" is exported as typed; a
        // repeated key still keeps its first position and takes the later description.
        const QString key = row.key.trimmed();
        if (!key.isEmpty()) fields[utf8(key)] = utf8(row.description.trimmed());
    }
    return fields;
}

ordered_json schemaBody(const QString& industry, const QString& incomingDir, const ordered_json& fields,
                        const QString& folderStructure) {
    // ordered_json serialises members in insertion order, so these four assignments fix the order
    // of the sent and copied body.
    ordered_json body = ordered_json::object();
    body["industry"] = utf8(industry);
    body["incoming_dir"] = utf8(incomingDir);
    body["fields_to_extract"] = fields;
    body["folder_structure"] = utf8(folderStructure);
    return body;
}

std::optional<EditorContent> readSchema(const ordered_json& schema) {
    if (!schema.is_object()) return std::nullopt;
    // Gives a pointer into `schema` for a member that exists and is not null; the pointers are
    // used only before this function returns.
    auto present = [&](const char* key) {
        const auto it = schema.find(key);
        return it != schema.end() && !it->is_null() ? &*it : nullptr;
    };
    const ordered_json* incoming = present("incoming_dir");
    const ordered_json* folders = present("folder_structure");
    const ordered_json* fields = present("fields_to_extract");
    // Types are checked before any reading, so a number in incoming_dir rejects the whole schema
    // instead of being shown as JSON text; industry is not checked and goes through textOr
    // whatever its type.
    if ((incoming && !incoming->is_string()) || (folders && !folders->is_string()) || (fields && !fields->is_object()))
        return std::nullopt;
    EditorContent content;
    // Missing or null members take defaults: industry "Property Management", incoming_dir
    // "./Incoming", folder_structure empty; a present empty string stays empty.
    content.industry = textOr(schema, "industry", kDefaultIndustry);
    content.incomingDir = textOr(schema, "incoming_dir", kDefaultIncomingDir);
    content.folderStructure = textOr(schema, "folder_structure", QString());
    if (fields) content.fields = rowsOf(*fields);
    return content;
}

EditorContent readPreset(const ordered_json& preset) {
    EditorContent content;
    // A non-object preset still yields content, with only the fallback industry set.
    if (!preset.is_object()) {
        content.industry = kPresetFallbackIndustry;
        return content;
    }
    content.industry = textOr(preset, "industry", kPresetFallbackIndustry);
    content.folderStructure = textOr(preset, "folder_structure", QString());
    // A null or non-object fields member gives no rows through rowsOf; incomingDir is never set
    // here and stays empty.
    if (const auto it = preset.find("fields_to_extract"); it != preset.end()) content.fields = rowsOf(*it);
    return content;
}

QString presetLabel(const ordered_json& preset) {
    if (preset.is_object()) {
        // An empty name falls through to the industry, e.g. {"name": "", "industry": "Finance"} is
        // labelled "Finance".
        for (const char* key : {"name", "industry"}) {
            const QString text = textOr(preset, key, QString());
            if (!text.isEmpty()) return text;
        }
    }
    return QStringLiteral("Preset");
}

std::optional<QList<ordered_json>> readPresets(const ordered_json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("presets");
    // Only an empty array is refused here; an array of non-objects such as [1, 2] passes and
    // returns an empty list rather than none.
    if (it == answer.end() || !it->is_array() || it->empty()) return std::nullopt;
    QList<ordered_json> presets;
    for (const ordered_json& entry : *it) {
        if (entry.is_object()) presets.append(entry);
    }
    return presets;
}

} // namespace SchemaRules
