/*
 * Turns every stored document into CSV text for a spreadsheet: csv() collects the column keys,
 * then writes one line per document through cell(), which guards each value against formula
 * execution and quotes it per RFC 4180. Lines end in CRLF.
 */
#include "services/csv_export.h"

#include "pipeline/path_safety.h"
#include "records/document_records.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// "-45.00": a spreadsheet reads it as the number it is, so it needs no guard.
bool isPlainNumber(const std::string& v) {
    // Called only with non-empty text (cell checks first). Trace "-45.00": the sign moves i to 1,
    // the digits take it to 3, '.' then "00" reach the end, so true; "5.", "+.5" and "1e5" are
    // false.
    size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    const size_t digitsFrom = i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
    if (i == digitsFrom) return false;
    if (i == v.size()) return true;
    if (v[i] != '.') return false;
    const size_t fractionFrom = ++i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
    return i == v.size() && i > fractionFrom;
}

} // namespace

std::string CsvExport::cell(std::string v) {
    // A cell a spreadsheet would run as a formula gets a leading apostrophe.
    if (!v.empty() && std::string("=+-@\t\r").find(v[0]) != std::string::npos && !isPlainNumber(v)) v = "'" + v;
    bool quote = v.find_first_of(",\"\r\n") != std::string::npos;
    if (!quote) return v;
    std::string out = "\"";
    for (char c : v) {
        // Inner quotes are doubled: He said "hi" becomes "He said ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvExport::csv() const {
    auto rows = _store.documents();
    std::reverse(rows.begin(), rows.end()); // oldest first
    std::vector<std::string> keys;
    std::set<std::string> seen;
    Schema schema = _schemas.current();
    // The seen set keeps each key once: schema fields first, then extra metadata keys in the order
    // the oldest-first rows first show them.
    for (const auto& [k, _] : schema.fieldsToExtract.items())
        if (seen.insert(k).second) keys.push_back(k);
    for (const auto& r : rows)
        for (const auto& [k, _] : r.metadata.items())
            if (seen.insert(k).second) keys.push_back(k);
    std::string out;
    auto line = [&out](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cell(cells[i]);
        out += "\r\n";
    };
    std::vector<std::string> header = {"id", "name", "original_name", "status", "routed_path", "timestamp"};
    header.insert(header.end(), keys.begin(), keys.end());
    line(header);
    for (const auto& r : rows) {
        std::vector<std::string> cells = {std::to_string(r.id),           r.name,       r.originalName, r.status,
                                          DocumentRecords::routedPath(r), r.processedAt};
        // A document without a key gets an empty cell.
        for (const auto& k : keys) cells.push_back(r.metadata.contains(k) ? paths::valueText(r.metadata[k]) : "");
        line(cells);
    }
    return out;
}
