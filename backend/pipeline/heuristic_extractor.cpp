/*
 * Fills each requested field from a document's text without a model. The key's wording picks a
 * finder: document type or category, date, amount, address, or a labelled party that falls back to
 * the sender. Every finder reads one layout built from all pages. The helpers here turn a key into
 * label synonyms, pull the example list out of a field's instruction and decide whether a type
 * field names kinds of document. A found value is stored as the page writes it, together with its
 * page and boxes, and a missing field becomes "0" or null as its instruction asks. The overall
 * confidence comes from the least sure field and the number of missing ones, and always ends
 * between 5 and 95.
 */
#include "pipeline/heuristic_extractor.h"

#include "pipeline/field_finders.h"
#include "pipeline/page_layout.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace {

using strings::lower;

// Strips the spaces, line breaks and punctuation that sit between a label and its value. The front
// also drops '-' and the back also drops '.', so "- Lease." becomes "Lease", and a string made
// only of such characters gives "".
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n:;,-");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n:;,.");
    return s.substr(a, b - a + 1);
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// "(e.g., Lease, Invoice, Maintenance Request)" -> {"Lease", "Invoice", "Maintenance Request"}
std::vector<std::string> examplesIn(const std::string& description) {
    std::vector<std::string> out;
    // Only the text after the first "e.g." up to the next ')' is read, or to the end when there is
    // no ')'. Because the list starts right after "e.g.", its leading comma yields an empty first
    // item, which is skipped.
    size_t p = description.find("e.g.");
    if (p == std::string::npos) return out;
    size_t end = description.find(')', p);
    std::string list = description.substr(p + 4, end == std::string::npos ? std::string::npos : end - p - 4);
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ',')) {
        item = trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Splits the lowered key on underscores, drops filler parts such as "name", "id" and "number", and
// replaces each known part by its synonyms. For example, "tenant_name" gives {"tenant", "lessee",
// "resident"}, and "policy_number" gives just {"policy"}.
std::vector<std::string> labelsFor(const std::string& key) {
    static const std::map<std::string, std::vector<std::string>> synonyms = {
        {"tenant", {"tenant", "lessee", "resident"}},
        {"vendor", {"vendor", "merchant", "supplier", "sold by", "payee", "from"}},
        {"client", {"client", "customer", "bill to", "billed to", "counterparty"}},
        {"owner", {"owner", "landlord", "lessor"}},
        {"provider", {"provider", "physician", "doctor", "attending"}},
        {"department", {"department", "dept", "facility", "clinic"}},
        {"matter", {"matter", "case", "docket"}},
        {"billed", {"billed to", "bill to"}},
        {"merchant", {"merchant", "store"}},
        {"account", {"account"}},
        {"invoice", {"invoice"}},
    };
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(lower(key));
    while (std::getline(in, part, '_')) {
        if (part.empty() || part == "name" || part == "or" || part == "the" || part == "id" || part == "no" ||
            part == "number")
            continue;
        auto it = synonyms.find(part);
        if (it != synonyms.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        else out.push_back(part);
    }
    return out;
}

// Party fields that mean the issuer when no label names them.
bool issuerField(const std::string& keyLower) {
    // These are substring tests on the key, so "shop_name" or "company_id" count as issuer fields.
    for (const char* w : {"vendor", "merchant", "supplier", "seller", "issuer", "payee", "store", "shop", "company",
                          "sender", "biller", "provider"})
        if (contains(keyLower, w)) return true;
    return false;
}

// A type field whose examples name kinds of document (rather than, say, bookkeeping categories).
bool namesDocumentKinds(const std::string& keyLower, const std::vector<std::string>& examples) {
    // Only keys containing "type" or "kind" qualify, and only when one example equals invoice,
    // receipt, lease or contract, ignoring case. A "category" key, or an "expense_type" whose
    // examples are "Travel, Meals", gives false.
    if (!contains(keyLower, "type") && !contains(keyLower, "kind")) return false;
    for (const auto& e : examples) {
        const std::string l = lower(e);
        if (l == "invoice" || l == "receipt" || l == "lease" || l == "contract") return true;
    }
    return false;
}

const std::vector<std::string>& defaultKinds() {
    // The examples a type or category field uses when its instruction names none.
    static const std::vector<std::string> kinds = {"Lease",    "Invoice",    "Receipt",      "Maintenance Request",
                                                   "Contract", "NDA",        "Court Filing", "Brief",
                                                   "Tax Form", "Lab Report", "Claim",        "Referral",
                                                   "Software", "Travel",     "Contractor"};
    return kinds;
}

} // namespace

Extraction HeuristicExtractor::extract(const nlohmann::ordered_json& fields, const std::vector<PageText>& pages,
                                       const std::string& fileName) {
    Extraction ex;
    ex.engine = "heuristic";
    std::string text;
    for (const auto& p : pages) text += p.text + "\n";
    // Counts the non-whitespace characters across all pages; fewer than 20 is treated as a
    // document with no readable text.
    const size_t visible =
        static_cast<size_t>(std::count_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); }));
    const layout::Document doc = layout::build(pages);

    // Each field's confidence; the document is as sure as its least sure field.
    int lowest = 100, total = 0, missing = 0;
    for (const auto& [key, instruction] : fields.items()) {
        // confidence_score is never searched for and does not count towards total.
        if (key == "confidence_score") {
            ex.metadata[key] = 0; // keeps the schema's position; filled in below
            continue;
        }
        const std::string k = lower(key);
        const std::string desc = instruction.is_string() ? instruction.get<std::string>() : "";
        const std::string descLower = lower(desc);
        ++total;
        std::optional<fields::Found> found;
        // The first matching word in the key decides the finder, in this order. For example,
        // "invoice_type" is read as a document type and "total_date" as a date.
        if (contains(k, "type") || contains(k, "category")) {
            auto examples = examplesIn(desc);
            const bool given = !examples.empty();
            if (!given) examples = defaultKinds();
            // The last argument is true only when the examples came from the instruction and name
            // document kinds, not when the defaults stand in.
            found = fields::documentType(doc, examples, given && namesDocumentKinds(k, examples));
        } else if (contains(k, "date")) {
            found = fields::date(doc);
        } else if (contains(k, "amount") || contains(k, "total") || contains(k, "price") || contains(k, "cost")) {
            found = fields::total(doc);
        } else if (contains(k, "address") || contains(k, "location")) {
            found = fields::address(doc);
        } else {
            // A labelled search comes first; only a key that means the issuer falls back to the
            // document's sender.
            found = fields::labelled(doc, labelsFor(k));
            if (!found && issuerField(k)) found = fields::sender(doc);
        }
        // An empty value counts as not found, so it takes the missing branch below.
        if (found && found->value.empty()) found.reset();
        if (found) {
            // Values are kept as the page writes them; folder names are made from them when filing.
            const std::string& value = found->value;
            ex.metadata[key] = value;
            // A source is recorded only for a positive page number; the value is kept either way.
            if (found->page > 0) ex.sources[key] = FieldSource{found->page, found->boxes};
            lowest = std::min(lowest, found->confidence);
        } else if (contains(descLower, "if none, output 0")) {
            ex.metadata[key] = "0";
            ++missing;
        } else {
            ex.metadata[key] = nullptr;
            ++missing;
        }
    }
    int confidence;
    // With missing fields, 74 is the ceiling and each further gap costs 8. For example, lowest 90
    // with 2 missing gives min(90, 74) - 8 = 66. When nothing was found, lowest stays 100, so 3
    // missing fields give 74 - 16 = 58.
    if (visible < 20) confidence = 5;
    else if (total == 0) confidence = 50;
    else if (missing > 0)
        // Something is missing: the user has to look, however sure the rest is.
        confidence = std::min(lowest, 74) - 8 * (missing - 1);
    else confidence = lowest;
    // The clamp also catches a formula that drops below 5: 12 missing fields give 74 - 88 = -14,
    // which is stored as 5.
    ex.metadata["confidence_score"] = std::clamp(confidence, 5, 95);
    if (visible < 20) ex.warnings.push_back("No readable text in " + fileName + "; fields left empty.");
    return ex;
}
