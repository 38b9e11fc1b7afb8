/*
 * Gives the extraction schema its JSON form, four built-in presets, and the check a posted schema
 * must pass before it replaces the active one. parse checks one rule at a time and stops at the
 * first failure, returning a message for the user; only when every rule passes does it move the
 * new schema into `out`. Presets always carry confidence_score, and parse adds it when missing.
 * Folder templates name fields in braces, and templateKeys pulls those names out so parse can
 * require each one to be a declared field.
 */
#include "config/schema.h"

#include <filesystem>

Json Schema::toJson() const {
    Json j = Json::object();
    j["industry"] = industry;
    j["incoming_dir"] = incomingDir;
    j["fields_to_extract"] = fieldsToExtract;
    j["folder_structure"] = folderStructure;
    return j;
}

namespace schema {

namespace {

// A field list that already names kConfidenceKey has its description replaced by
// kConfidenceDescription.
Json preset(const char* id, const char* name, const char* industry, const char* folders,
            std::initializer_list<std::pair<const char*, const char*>> fields) {
    Json f = Json::object();
    for (const auto& [k, v] : fields) f[k] = v;
    f[kConfidenceKey] = kConfidenceDescription;
    Json p = Json::object();
    p["id"] = id;
    p["name"] = name;
    p["industry"] = industry;
    p["folder_structure"] = folders;
    p["fields_to_extract"] = f;
    return p;
}

// The 64 limit counts bytes, so a multi-byte UTF-8 character counts more than once; bytes from
// 0x80 up pass. A brace in a key could not appear inside a {placeholder}, because templateKeys
// ends a key at the first '}'.
bool validKey(const std::string& key) {
    if (key.empty() || key.size() > 64) return false;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '{' || c == '}' || c == '/' || c == '\\') return false;
    }
    return true;
}

} // namespace

Json presets() {
    Json list = Json::array();
    list.push_back(
        preset("property_management", "Property Management", "Property Management",
               "./Organized_Archives/{document_type}/{property_address}/",
               {{"document_type", "The category of the document (e.g., Lease, Invoice, Maintenance Request)"},
                {"property_address",
                 "The physical street address mentioned in the document. Replace spaces with underscores."},
                {"tenant_or_vendor", "The tenant, owner, or vendor name associated with this document."},
                {"date", "The primary date on the document in YYYY-MM-DD format"},
                {"total_amount", "The total monetary amount billed or paid. If none, output 0."}}));
    list.push_back(preset("legal_operations", "Legal Operations", "Legal Operations",
                          "./Organized_Archives/{document_type}/{matter_id}/",
                          {{"document_type", "Legal document category (e.g., Contract, NDA, Court Filing, Brief)"},
                           {"matter_id", "Case or matter identifier. Replace spaces with underscores."},
                           {"client_name", "Primary client or counterparty organization name."},
                           {"date", "Execution or filing date in YYYY-MM-DD format"},
                           {"total_amount", "Total retainer, settlement, or contract value. If none, output 0."}}));
    list.push_back(
        preset("solopreneur_accounting", "Solopreneur Accounting", "Finance",
               "./Organized_Archives/{document_type}/{vendor_name}/",
               {{"document_type", "Accounting document type (e.g., Receipt, Invoice, Tax Form)"},
                {"vendor_name", "Merchant, supplier, or issuing organization. Replace spaces with underscores."},
                {"tax_category", "Bookkeeping category (e.g., Software, Travel, Contractor)"},
                {"date", "Transaction or statement date in YYYY-MM-DD format"},
                {"total_amount", "Total monetary amount on the document. If none, output 0."}}));
    list.push_back(preset("healthcare_admin", "Healthcare Administration", "Healthcare",
                          "./Organized_Archives/{document_type}/{department}/",
                          {{"document_type", "Healthcare document type (e.g., Lab Report, Claim, Referral)"},
                           {"department", "Clinical department or facility name. Replace spaces with underscores."},
                           {"provider_name", "Attending physician or healthcare provider name."},
                           {"date", "Service or document date in YYYY-MM-DD format"},
                           {"total_amount", "Billed or co-pay monetary amount. If none, output 0."}}));
    return list;
}

Schema defaults() {
    // The first preset, property management, so defaults follow that preset's order.
    Json p = presets()[0];
    Schema s;
    s.industry = p["industry"];
    s.incomingDir = "./Incoming";
    s.fieldsToExtract = p["fields_to_extract"];
    s.folderStructure = p["folder_structure"];
    return s;
}

// For "./A/{a}/{b}/" this gives ["a", "b"]. An unclosed '{' ends the scan, "{}" gives an empty
// key, and repeats are kept.
std::vector<std::string> templateKeys(const std::string& t) {
    std::vector<std::string> keys;
    size_t pos = 0;
    while ((pos = t.find('{', pos)) != std::string::npos) {
        size_t end = t.find('}', pos);
        if (end == std::string::npos) break;
        keys.push_back(t.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return keys;
}

std::optional<std::string> parse(const Json& body, Schema& out) {
    if (!body.is_object()) return "The schema must be a JSON object.";
    // Every required text key is checked before any is read, so the get calls below cannot meet a
    // wrong type.
    for (const char* key : {"industry", "incoming_dir", "folder_structure"}) {
        if (!body.contains(key) || !body[key].is_string()) return std::string("'") + key + "' must be a text.";
    }
    if (!body.contains("fields_to_extract") || !body["fields_to_extract"].is_object())
        return "'fields_to_extract' must be an object of field key to description.";
    Schema s;
    s.industry = body["industry"].get<std::string>();
    s.incomingDir = body["incoming_dir"].get<std::string>();
    s.folderStructure = body["folder_structure"].get<std::string>();
    if (s.industry.empty()) return "'industry' cannot be empty.";
    // A whitespace-only inbox is refused, while 'industry' is refused only when it has no
    // characters at all.
    if (s.incomingDir.find_first_not_of(" \t\r\n") == std::string::npos) return "'incoming_dir' cannot be empty.";
    for (const auto& [key, value] : body["fields_to_extract"].items()) {
        if (!validKey(key))
            return "Field key '" + key +
                   "' is not allowed (no braces, slashes or control characters, at most 64 characters).";
        if (!value.is_string()) return "The description of '" + key + "' must be a text.";
        s.fieldsToExtract[key] = value;
    }
    // Runs before confidence_score is added, so a body with no fields fails even though one would
    // be added.
    if (s.fieldsToExtract.empty()) return "Must have at least one field to extract defined";
    if (!s.fieldsToExtract.contains(kConfidenceKey)) s.fieldsToExtract[kConfidenceKey] = kConfidenceDescription;

    const std::string& t = s.folderStructure;
    const char* kUnbalanced = "The folder structure has a brace out of place: write each field as "
                              "{field_name}, for example ./Organized_Archives/{document_type}/.";
    if (t.find_first_not_of(" \t\r\n") == std::string::npos) return "Folder structure cannot be empty";
    // Allows only one level of braces: "{a}{b}" passes, "{{a}}" reaches depth 2 and "}a{" drops
    // below 0, and both fail.
    int depth = 0;
    for (char c : t) {
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (depth < 0 || depth > 1) return kUnbalanced;
    }
    if (depth != 0) return kUnbalanced;
    std::filesystem::path tp(t);
    // The template is not empty here (checked above), so front() is valid. A second character ':'
    // catches drive forms such as "C:", and refuses any template shaped that way.
    if (tp.is_absolute() || t.front() == '/' || t.front() == '\\' || (t.size() > 1 && t[1] == ':'))
        return "The folder structure must stay inside the archive: start it with ./ (for example "
               "./Organized_Archives/{document_type}/).";
    std::string seg;
    // Running to t.size() checks the last segment too, so "./a/.." fails; both slash kinds split
    // segments.
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == '/' || t[i] == '\\') {
            if (seg == "..")
                return "The folder structure cannot leave the archive: remove the \"..\" parts (for example "
                       "./Organized_Archives/{document_type}/).";
            seg.clear();
        } else {
            seg.push_back(t[i]);
        }
    }
    // confidence_score has already been added, so it counts as a field; an empty "{}" always fails
    // here because validKey refuses empty keys.
    for (const auto& key : templateKeys(t)) {
        if (!s.fieldsToExtract.contains(key))
            return "The folder structure uses {" + key +
                   "}, which is not one of the fields to extract. Add a field "
                   "named \"" +
                   key + "\", or remove {" + key + "} from the folder structure.";
    }
    // Any earlier return leaves `out` untouched.
    out = std::move(s);
    return std::nullopt;
}

} // namespace schema
