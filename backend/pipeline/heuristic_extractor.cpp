#include "pipeline/heuristic_extractor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n:;,-");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n:;,.");
    return s.substr(a, b - a + 1);
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Occurrences of a keyword as a whole word (case-insensitive; `textLower` is lowercased).
int countWord(const std::string& textLower, const std::string& word) {
    int n = 0;
    size_t pos = 0;
    while ((pos = textLower.find(word, pos)) != std::string::npos) {
        bool startOk = pos == 0 || !std::isalnum(static_cast<unsigned char>(textLower[pos - 1]));
        size_t end = pos + word.size();
        bool endOk = end >= textLower.size() || !std::isalnum(static_cast<unsigned char>(textLower[end]));
        if (startOk && endOk) ++n;
        pos = end;
    }
    return n;
}

// "(e.g., Lease, Invoice, Maintenance Request)" -> {"Lease", "Invoice", "Maintenance Request"}
std::vector<std::string> examplesIn(const std::string& description) {
    std::vector<std::string> out;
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

const std::map<std::string, std::vector<std::string>>& typeKeywords() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"Lease", {"lease agreement", "lease", "lessee", "lessor", "landlord", "tenant", "monthly rent"}},
        {"Invoice", {"invoice", "invoice number", "bill to", "amount due", "payment terms"}},
        {"Receipt", {"receipt", "paid", "payment received", "thank you for your purchase"}},
        {"Maintenance Request", {"maintenance request", "maintenance", "repair", "work order"}},
        {"Contract", {"contract", "agreement", "hereby", "parties"}},
        {"NDA", {"non-disclosure", "nda", "confidential information"}},
        {"Court Filing", {"court", "plaintiff", "defendant", "docket"}},
        {"Brief", {"brief", "argument"}},
        {"Tax Form", {"tax form", "irs", "w-9", "1099", "taxpayer"}},
        {"Lab Report", {"lab report", "laboratory", "specimen", "reference range"}},
        {"Claim", {"claim", "claim number", "insurance"}},
        {"Referral", {"referral", "referred", "refer"}},
        {"Software", {"software", "subscription", "license", "saas"}},
        {"Travel", {"flight", "hotel", "airline", "travel", "taxi"}},
        {"Contractor", {"contractor", "consulting", "services rendered"}},
    };
    return table;
}

struct Pick {
    std::string value;
    int score = 0;
};

Pick pickCategory(const std::string& textLower, const std::string& description) {
    std::vector<std::string> candidates = examplesIn(description);
    if (candidates.empty())
        for (const auto& [name, _] : typeKeywords()) candidates.push_back(name);
    Pick best;
    for (const auto& cand : candidates) {
        int score = countWord(textLower, lower(cand)) * 2;
        auto it = typeKeywords().find(cand);
        if (it != typeKeywords().end())
            for (const auto& kw : it->second) score += countWord(textLower, kw);
        if (score > best.score) best = {cand, score};
    }
    return best;
}

std::optional<std::string> normaliseDate(const std::smatch& m, int kind) {
    static const std::vector<std::string> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    int y = 0, mo = 0, d = 0;
    auto monthOf = [&](const std::string& name) {
        std::string l = lower(name).substr(0, 3);
        auto it = std::find(months.begin(), months.end(), l);
        return it == months.end() ? 0 : static_cast<int>(it - months.begin()) + 1;
    };
    if (kind == 0) { // 2024-03-15
        y = std::stoi(m[1]);
        mo = std::stoi(m[2]);
        d = std::stoi(m[3]);
    } else if (kind == 1) { // 03/15/2024
        mo = std::stoi(m[1]);
        d = std::stoi(m[2]);
        y = std::stoi(m[3]);
        if (mo > 12 && d <= 12) std::swap(mo, d);
    } else if (kind == 2) { // March 15, 2024
        mo = monthOf(m[1]);
        d = std::stoi(m[2]);
        y = std::stoi(m[3]);
    } else { // 15 March 2024
        d = std::stoi(m[1]);
        mo = monthOf(m[2]);
        y = std::stoi(m[3]);
    }
    if (y < 1900 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    return std::string(buf);
}

std::optional<std::string> findDate(const std::vector<std::string>& lines) {
    static const std::regex patterns[] = {
        std::regex(R"(\b(\d{4})-(\d{1,2})-(\d{1,2})\b)"),
        std::regex(R"(\b(\d{1,2})/(\d{1,2})/(\d{4})\b)"),
        std::regex(R"(\b(Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})\b)",
                   std::regex::icase),
        std::regex(R"(\b(\d{1,2})(?:st|nd|rd|th)?\s+(Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.?,?\s+(\d{4})\b)",
                   std::regex::icase),
    };
    std::optional<std::string> first;
    for (const auto& line : lines) {
        std::string l = lower(line);
        bool labelled = contains(l, "date") || contains(l, "dated") || contains(l, "issued") || contains(l, "effective");
        for (int k = 0; k < 4; ++k) {
            std::smatch m;
            if (std::regex_search(line, m, patterns[k])) {
                if (auto d = normaliseDate(m, k)) {
                    if (labelled) return d;
                    if (!first) first = d;
                }
            }
        }
    }
    return first;
}

std::optional<double> parseAmount(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    try {
        return std::stod(s);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<double> findAmount(const std::vector<std::string>& lines) {
    static const std::regex money(R"((?:\$|USD\s?|EUR\s?|€|£)\s?([0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]{1,2})?|[0-9]+(?:\.[0-9]{1,2})?))",
                                  std::regex::icase);
    static const std::regex bare(R"(([0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]{2})?|[0-9]+\.[0-9]{2})\b)");
    std::optional<double> labelled, largest;
    for (const auto& line : lines) {
        std::string l = lower(line);
        bool isTotal = contains(l, "total") || contains(l, "amount due") || contains(l, "balance due") ||
                       contains(l, "amount paid") || contains(l, "monthly rent");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), money); it != std::sregex_iterator(); ++it) {
            auto v = parseAmount((*it)[1]);
            if (!v) continue;
            if (isTotal) labelled = v;
            if (!largest || *v > *largest) largest = v;
        }
        if (isTotal && !labelled) {
            std::smatch m;
            if (std::regex_search(line, m, bare))
                if (auto v = parseAmount(m[1])) labelled = v;
        }
    }
    return labelled ? labelled : largest;
}

std::string formatAmount(double v) {
    char buf[64];
    if (std::fabs(v - std::round(v)) < 0.005)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::optional<std::string> findAddress(const std::vector<std::string>& lines) {
    static const std::regex street(
        R"(\b\d{1,6}\s+(?:[A-Za-z0-9.'-]+\s+){0,4}?(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Terrace|Parkway|Pkwy|Circle|Cir|Highway|Hwy)\b\.?(?:,?\s+(?:Apt|Unit|Suite|Ste|#)\.?\s*[A-Za-z0-9-]+)?)",
        std::regex::icase);
    std::optional<std::string> first;
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_search(line, m, street)) continue;
        std::string l = lower(line);
        std::string value = trim(m[0]);
        if (contains(l, "property") || contains(l, "premises") || contains(l, "address") || contains(l, "located"))
            return value;
        if (!first) first = value;
    }
    return first;
}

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
        if (it != synonyms.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
        else
            out.push_back(part);
    }
    return out;
}

std::optional<std::string> findLabelled(const std::vector<std::string>& lines, const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        for (const auto& line : lines) {
            std::string l = lower(line);
            size_t pos = l.find(label);
            if (pos == std::string::npos) continue;
            if (pos > 0 && std::isalnum(static_cast<unsigned char>(l[pos - 1]))) continue;
            size_t after = pos + label.size();
            size_t colon = l.find_first_of(":#", after);
            if (colon == std::string::npos || colon - after > 20) continue;
            std::string value = trim(line.substr(colon + 1));
            if (value.size() > 80) value.resize(80);
            value = trim(value);
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

std::string underscored(std::string v) {
    std::string out;
    bool space = false;
    for (char c : v) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back('_');
        space = false;
        out.push_back(c);
    }
    return out;
}

} // namespace

Extraction HeuristicExtractor::extract(const nlohmann::ordered_json& fields, const std::vector<PageText>& pages,
                                       const std::string& fileName) {
    Extraction ex;
    ex.engine = "heuristic";
    std::string text;
    for (const auto& p : pages) text += p.text + "\n";
    const std::string textLower = lower(text);
    const auto lines = splitLines(text);
    size_t visible = std::count_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });

    int total = 0, found = 0;
    bool strongType = false;
    for (const auto& [key, instruction] : fields.items()) {
        if (key == "confidence_score") {
            ex.metadata[key] = 0; // keeps the schema's position; filled in below
            continue;
        }
        const std::string k = lower(key);
        const std::string desc = instruction.is_string() ? instruction.get<std::string>() : "";
        const std::string descLower = lower(desc);
        ++total;
        std::optional<std::string> value;
        if (contains(k, "type") || contains(k, "category")) {
            Pick p = pickCategory(textLower, desc);
            if (p.score > 0) value = p.value;
            if (k == "document_type" && p.score >= 3) strongType = true;
        } else if (contains(k, "date")) {
            value = findDate(lines);
        } else if (contains(k, "amount") || contains(k, "total") || contains(k, "price") || contains(k, "cost")) {
            if (auto a = findAmount(lines)) value = formatAmount(*a);
        } else if (contains(k, "address") || contains(k, "location")) {
            value = findAddress(lines);
            if (!value) value = findLabelled(lines, {"address", "property", "premises", "location"});
        } else {
            value = findLabelled(lines, labelsFor(k));
        }
        if (value && contains(descLower, "underscore")) value = underscored(*value);
        if (value) {
            ++found;
            ex.metadata[key] = *value;
        } else if (contains(descLower, "if none, output 0")) {
            ex.metadata[key] = "0";
        } else {
            ex.metadata[key] = nullptr;
        }
    }
    int confidence;
    if (visible < 20)
        confidence = 5;
    else if (total == 0)
        confidence = 50;
    else
        confidence = std::min(92, 20 + static_cast<int>(std::lround(60.0 * found / total)) + (strongType ? 5 : 0));
    ex.metadata["confidence_score"] = confidence;
    if (visible < 20) ex.warnings.push_back("No readable text in " + fileName + "; fields left empty.");
    return ex;
}
