/*
 * Writes the JSON text of document records by hand. append writes one object from a DocumentRow,
 * record parses that text back into Json for a single row, and recordsJson writes a whole array
 * for listings. Metadata and field sources are spliced in as JSON text that was already
 * serialized, not escaped again. The duplicate_of member needs the original document's name:
 * record fetches it from the store, and recordsJson takes it from the listed rows or from a cache
 * of per-id store lookups.
 */
#include "records/document_records.h"

#include "pipeline/path_safety.h"

#include <cstdio>
#include <optional>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

void appendEscaped(std::string& out, std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

// Each member starts with a comma, so the object must already hold a first member (append writes
// id) before this is called.
void appendMember(std::string& out, const char* key, std::string_view value) {
    out += ",\"";
    out += key;
    out += "\":";
    appendEscaped(out, value);
}

// Listings carry the stored text (always written by dumpJson); single rows the parsed object.
std::string metadataText(const DocumentRow& r) {
    // An empty metadataText means the row carries the parsed object instead, which is serialized
    // here.
    return r.metadataText.empty() ? dumpJson(r.metadata) : r.metadataText;
}

} // namespace

std::string DocumentRecords::routedPath(const std::string& folder, const std::string& name) {
    // For example, folder "Tax" and name "a.pdf" give kArchiveFolder followed by "/Tax/a.pdf"; an
    // empty folder gives kArchiveFolder followed by "/a.pdf".
    return std::string(paths::kArchiveFolder) + "/" + (folder.empty() ? "" : folder + "/") + name;
}

fs::path DocumentRecords::fileOf(const DocumentRow& row) const {
    // The stored name is converted from UTF-8 into a path, so names with non-ASCII characters map
    // to their file on disk.
    return paths::join(_archiveRoot, row.folder) / paths::fromUtf8(row.name);
}

void DocumentRecords::append(std::string& out, const DocumentRow& r, const std::string* duplicateName) const {
    // Computed once and written under both absolute_path and path.
    const std::string abs = paths::toUtf8(fileOf(r));
    out += "{\"id\":";
    // The id is written as a JSON string, not a number.
    appendEscaped(out, std::to_string(r.id));
    appendMember(out, "name", r.name);
    appendMember(out, "filename", r.name);
    appendMember(out, "original_name", r.originalName);
    appendMember(out, "status", r.status);
    out += ",\"metadata\":";
    // Inserted raw, so the stored text must be valid JSON; otherwise record's Json::parse of the
    // whole object fails.
    out += metadataText(r);
    appendMember(out, "routed_path", routedPath(r));
    appendMember(out, "absolute_path", abs);
    appendMember(out, "path", abs);
    appendMember(out, "timestamp", r.processedAt);
    // Documents at the top of the archive report their subfolder as "Root".
    appendMember(out, "subfolder", r.folder.empty() ? std::string("Root") : r.folder);
    out += ",\"file_size\":" + std::to_string(r.fileSize);
    appendMember(out, "sha256", r.sha256);
    out += r.ocrUsed ? ",\"ocr_used\":true" : ",\"ocr_used\":false";
    appendMember(out, "engine", r.engine);
    appendMember(out, "source", r.sourceKind);
    out += ",\"learned_fields\":" + dumpJson(Json(r.learnedFields));
    out += ",\"duplicate_of\":";
    if (duplicateName) appendEscaped(out, *duplicateName);
    else out += "null";
    // Stored as written by dumpJson; documents filed before sources were kept have none.
    out += ",\"field_sources\":";
    out += r.fieldSources.empty() ? std::string("{}") : r.fieldSources;
    out.push_back('}');
}

Json DocumentRecords::record(const DocumentRow& row) const {
    std::string text;
    std::optional<DocumentRow> original;
    // A duplicate whose original is no longer in the store gets duplicate_of null.
    if (row.duplicateOf) original = _store.document(*row.duplicateOf);
    append(text, row, original ? &original->originalName : nullptr);
    // Parsing the written text back makes a single record identical to the matching entry in a
    // listing.
    return Json::parse(text);
}

std::string DocumentRecords::recordsJson(const std::vector<DocumentRow>& rows) const {
    std::unordered_map<int64_t, const DocumentRow*> byId;
    byId.reserve(rows.size());
    // The map points into rows, which is not changed while the map is in use.
    for (const auto& r : rows) byId.emplace(r.id, &r);
    std::unordered_map<int64_t, std::optional<std::string>> others; // originals outside `rows`
    std::string out;
    // About 900 bytes are reserved per record to limit reallocation on large listings.
    out.reserve(rows.size() * 900 + 2);
    out.push_back('[');
    for (size_t i = 0; i < rows.size(); ++i) {
        const DocumentRow& r = rows[i];
        const std::string* dup = nullptr;
        if (r.duplicateOf) {
            if (auto it = byId.find(*r.duplicateOf); it != byId.end()) {
                dup = &it->second->originalName;
            } else {
                // try_emplace stores each outside id once, holding nullopt when the store lacks
                // it. Several duplicates of the same missing or unlisted original therefore cost a
                // single store lookup.
                auto [o, fresh] = others.try_emplace(*r.duplicateOf);
                if (fresh) {
                    if (auto orig = _store.document(*r.duplicateOf)) o->second = orig->originalName;
                }
                // dup points into the map's value. References into an unordered_map stay valid
                // across later insertions, so the pointer holds while append uses it.
                if (o->second) dup = &*o->second;
            }
        }
        if (i) out.push_back(',');
        append(out, r, dup);
    }
    out.push_back(']');
    return out;
}
