#include "pipeline/sender_learning.h"

#include "pipeline/sender_layout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr size_t kMaxMarks = 40;
// OCR's confidence in a word below which a date or amount read from it may hold a misread digit.
constexpr int kSureWord = 70;

std::vector<std::string> keyWords(const std::string& key) {
    std::vector<std::string> out;
    std::string word;
    std::istringstream in(key);
    while (std::getline(in, word, '_')) {
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!word.empty()) out.push_back(word);
    }
    return out;
}

bool hasWord(const std::vector<std::string>& words, std::initializer_list<const char*> any) {
    for (const auto& w : words)
        for (const char* a : any)
            if (w == a) return true;
    return false;
}

// Values that belong to each document, never to its sender.
bool perDocument(const std::string& key) {
    if (key == schema::kConfidenceKey || key == "ocr_used") return true;
    auto words = keyWords(key);
    return hasWord(words, {"date", "amount", "total", "subtotal", "price", "cost", "sum", "balance", "fee", "paid",
                           "due", "number", "no", "reference", "ref"});
}

std::string text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number()) return v.dump();
    return {};
}

bool dateField(const std::string& key) { return hasWord(keyWords(key), {"date"}); }

bool amountField(const std::string& key) {
    return hasWord(keyWords(key),
                   {"amount", "total", "subtotal", "price", "cost", "sum", "balance", "fee", "paid", "due"});
}

// 2024-05-03 and 2024-03-05: one printed date read in the other order.
bool swappedDate(const std::string& a, const std::string& b) {
    return a.size() == 10 && b.size() == 10 && a.compare(0, 5, b, 0, 5) == 0 && a.substr(5, 2) == b.substr(8, 2) &&
           a.substr(8, 2) == b.substr(5, 2);
}

bool sameValue(const Json& a, const Json& b) {
    return sender_marks::normalised(text(a)) == sender_marks::normalised(text(b));
}

std::vector<SenderMark> marksOf(const Json& arr) {
    std::vector<SenderMark> out;
    for (const auto& m : arr)
        if (m.is_object()) out.push_back({m.value("kind", ""), m.value("value", "")});
    return out;
}

Json marksJson(const std::vector<SenderMark>& marks) {
    Json arr = Json::array();
    for (const auto& m : marks) arr.push_back(Json{{"kind", m.kind}, {"value", m.value}});
    return arr;
}

// The same long registration number with a character or two misread (OCR): it still counts,
// though less than an exact one.
bool nearlyTheSameNumber(const SenderMark& known, const std::vector<SenderMark>& docMarks) {
    if (known.kind != "tax_id" && known.kind != "number") return false;
    for (const auto& m : docMarks)
        if ((m.kind == "tax_id" || m.kind == "number") && sender_marks::sameNumber(m.value, known.value, true))
            return true;
    return false;
}

// YYYY-MM-DD a day from now (UTC): no document arriving now is dated later.
std::string tomorrow() {
    using namespace std::chrono;
    const year_month_day d{floor<days>(system_clock::now()) + days(1)};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

// Whether OCR was sure of every word a value was read from (`source`: {"page", "boxes"}). A
// value from a text layer has nothing to doubt; one of a scan whose words are not known is
// not sure.
bool surelyRead(const std::vector<PageText>& pages, const Json& source) {
    if (!source.is_object() || !source.contains("boxes") || !source["boxes"].is_array())
        return std::none_of(pages.begin(), pages.end(), [](const PageText& p) { return p.ocr; });
    const int page = source.value("page", 0);
    for (const auto& p : pages) {
        if (p.page != page || !p.ocr) continue;
        for (const auto& b : source["boxes"]) {
            if (!b.is_array() || b.size() != 4) continue;
            const double x0 = b[0].get<double>() - 1, y0 = b[1].get<double>() - 1;
            const double x1 = b[2].get<double>() + 1, y1 = b[3].get<double>() + 1;
            for (const auto& w : p.words) {
                const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
                if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1 && w.confidence < kSureWord) return false;
            }
        }
    }
    return true;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

std::string SenderLearning::partyField(const Schema& schema) {
    // By the key first: vendor_name, tenant_or_vendor, client_name, provider_name, ...
    for (const auto& [key, _] : schema.fieldsToExtract.items()) {
        auto words = keyWords(key);
        if (hasWord(words, {"address", "date", "amount", "total", "type", "category", "id", "no", "number"})) continue;
        if (hasWord(words, {"vendor", "tenant", "client", "provider", "sender", "merchant", "supplier", "issuer",
                            "payee", "company", "organization", "organisation", "landlord", "customer", "party",
                            "seller", "shop", "store"}))
            return key;
    }
    // Then a name field whose instruction speaks of who issued the document.
    for (const auto& [key, instruction] : schema.fieldsToExtract.items()) {
        if (!hasWord(keyWords(key), {"name"}) || !instruction.is_string()) continue;
        std::string d = instruction.get<std::string>();
        for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* w : {"vendor", "merchant", "supplier", "issu", "sender", "provider", "organization"})
            if (d.find(w) != std::string::npos) return key;
    }
    return {};
}

std::vector<PageText> SenderLearning::pagesOf(Store& store, int64_t docId) {
    std::vector<PageText> pages;
    for (auto& [page, t, ocr] : store.pages(docId)) {
        PageText p;
        p.page = page;
        p.text = std::move(t);
        pages.push_back(std::move(p));
    }
    return pages;
}

std::vector<SenderLearning::Scored> SenderLearning::matches(const std::vector<SenderProfileRow>& profiles,
                                                            const std::vector<SenderMark>& marks,
                                                            const std::vector<PageText>& pages) const {
    // Letterhead lines that senders of different names share (the user's own name and
    // address on every receipt, a shared mall's street) tell nothing.
    std::map<std::string, std::set<std::string>> namesOfLine;
    for (const auto& p : profiles)
        for (const auto& m : marksOf(p.marks))
            if (m.kind == "letterhead")
                for (const auto& l : sender_marks::letterheadLines(m.value))
                    namesOfLine[l].insert(sender_marks::normalised(p.name));
    // Lines compare as OCR read them: alike, not equal.
    std::vector<std::string> common;
    for (auto a = namesOfLine.begin(); a != namesOfLine.end(); ++a) {
        std::set<std::string> names = a->second;
        for (auto b = namesOfLine.begin(); b != namesOfLine.end() && names.size() < 2; ++b)
            if (b != a && sender_marks::similarity(a->first, b->first) >= sender_marks::kLineAlike)
                names.insert(b->second.begin(), b->second.end());
        if (names.size() > 1) common.push_back(a->first);
    }

    std::vector<Scored> out;
    for (size_t i = 0; i < profiles.size(); ++i) {
        std::set<std::string> kinds;
        bool nearNumber = false;
        for (const auto& m : marksOf(profiles[i].marks)) {
            if (!kinds.count(m.kind) && sender_marks::agrees(m, marks, pages, common)) kinds.insert(m.kind);
            else nearNumber = nearNumber || nearlyTheSameNumber(m, marks);
        }
        // One number may be known both with its label and without (read on different scans).
        if (kinds.count("tax_id")) kinds.erase("number");
        int score = 0;
        bool strong = false;
        for (const auto& k : kinds) {
            score += sender_marks::weight(k);
            strong = strong || sender_marks::weight(k) >= sender_marks::kMatchScore;
        }
        if (nearNumber && !kinds.count("tax_id") && !kinds.count("number")) {
            score += 2; // as much as a phone number: a second mark is still needed
            kinds.insert("number");
        }
        if (score >= sender_marks::kMatchScore && (strong || kinds.size() >= 2)) out.push_back({i, score});
    }
    std::stable_sort(out.begin(), out.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    return out;
}

SenderLearning::Applied SenderLearning::apply(const Schema& schema, const std::vector<PageText>& pages, Json& metadata,
                                              int threshold, const Json& sources) {
    Applied out;
    const Json confidence = metadata.value(schema::kConfidenceKey, Json(0));
    out.confidenceBefore = confidence.is_number() ? static_cast<int>(confidence.get<double>()) : 0;
    const std::string party = partyField(schema);
    if (party.empty()) return out;
    auto profiles = _store.senderProfiles();
    if (profiles.empty()) return out;
    const auto marks = sender_marks::read(pages);
    const auto found = matches(profiles, marks, pages);
    if (found.empty()) return out;

    // Senders of other names whose marks the page carries too: the best one wins only by a
    // whole strong mark more; closer than that, a person decides.
    const std::string best = sender_marks::normalised(profiles[found.front().index].name);
    std::set<std::string> names{best};
    out.clashNames = profiles[found.front().index].name;
    for (const auto& f : found) {
        const std::string name = sender_marks::normalised(profiles[f.index].name);
        if (f.score + sender_marks::kMatchScore > found.front().score && names.insert(name).second)
            out.clashNames += ", " + profiles[f.index].name;
    }
    if (names.size() > 1) {
        out.clash = true;
        metadata[schema::kConfidenceKey] = std::min(out.confidenceBefore, threshold - 1);
        return out;
    }
    out.clashNames.clear();
    const SenderProfileRow& p = profiles[found.front().index];
    out.profileId = p.id;

    int fieldCount = 0;
    int settledEmpty = 0;
    bool gap = false; // a field neither the page nor the profile fills
    for (const auto& [key, _] : schema.fieldsToExtract.items()) {
        if (key == schema::kConfidenceKey) continue;
        ++fieldCount;
        Json& current = metadata[key];
        if (key == party) {
            // The sender as the user writes it, whatever spelling the page has.
            current = p.name;
            out.fields.push_back(key);
            continue;
        }
        auto it = p.fields.find(key);
        const bool constant = it != p.fields.end() && it->is_object() && it->value("constant", false);
        const bool usable = constant && !text(it->value("value", Json())).empty();
        if (constant && !usable && text(current).empty()) {
            // Confirmed empty for this sender every time: empty is its value.
            ++settledEmpty;
            continue;
        }
        // The type is the sender's, as confirmed; other fields only where the page is silent
        // or agrees.
        if (usable && (key == "document_type" || text(current).empty() || sameValue(current, (*it)["value"]))) {
            current = (*it)["value"];
            out.fields.push_back(key);
        } else if (text(current).empty()) {
            gap = true;
        }
    }
    // Dates and totals stay the page's; the sender's layout only tells how to read them. A
    // profile can file a document by itself only when its layout and the reader agree.
    bool pageValuesChecked = true;
    for (const auto& [key, _] : schema.fieldsToExtract.items()) {
        const bool isDate = dateField(key), isAmount = !isDate && amountField(key);
        if (!isDate && !isAmount) continue;
        auto it = p.fields.find(key);
        const Json layout = it != p.fields.end() && it->is_object() ? it->value("layout", Json()) : Json();
        Json& current = metadata[key];
        const std::string read = text(current);
        const auto reading = isDate ? sender_layout::readDate(pages, layout) : sender_layout::readAmount(pages, layout);
        bool checked = false;
        if (reading.readerStands) {
            checked = !read.empty();
        } else if (reading.value) {
            if (isDate ? read == *reading.value : sender_layout::sameAmount(read, *reading.value)) {
                checked = true;
            } else if (isDate && (read.empty() || swappedDate(read, *reading.value))) {
                // The same printed date in the sender's order of day and month.
                current = *reading.value;
                checked = true;
            } else if (read.empty() || isAmount) {
                // Where this sender prints it, as the user showed; a person confirms it.
                current = *reading.value;
            }
        }
        // A value OCR was unsure of, or a date still to come, may be a misread digit.
        if (checked && read == text(current)) {
            const Json source = sources.is_object() ? sources.value(key, Json()) : Json();
            checked = surelyRead(pages, source) && !(isDate && read > tomorrow());
        }
        pageValuesChecked = pageValuesChecked && checked;
    }

    if (fieldCount > 0 && !out.fields.empty()) {
        const int before = out.confidenceBefore;
        const double settled = static_cast<double>(out.fields.size() + static_cast<size_t>(settledEmpty));
        int raised = before + static_cast<int>(std::lround((100.0 - before) * settled / fieldCount));
        // A document with an empty field is not complete, whatever the profile knows.
        if (gap || !pageValuesChecked) raised = std::min(raised, threshold - 1);
        metadata[schema::kConfidenceKey] = std::clamp(std::max(before, raised), 0, 100);
    }
    return out;
}

std::optional<int64_t> SenderLearning::learn(const Schema& schema, const std::vector<PageText>& pages,
                                             const Json& confirmed, int64_t docId,
                                             const std::vector<std::string>& learnedBefore) {
    std::lock_guard lock(_mu);
    const std::string party = partyField(schema);
    if (party.empty() || !confirmed.is_object()) return std::nullopt;
    const std::string name = text(confirmed.value(party, Json()));
    if (sender_marks::normalised(name).empty()) return std::nullopt;
    const std::string type = text(confirmed.value("document_type", Json()));
    if (type == "Corrupted_File" || type == "Extraction_Failed") return std::nullopt;

    auto marks = sender_marks::read(pages);
    if (auto printed = sender_marks::printedName(pages, name)) marks.push_back({"name", *printed});
    if (marks.empty()) return std::nullopt;

    auto profiles = _store.senderProfiles();
    const auto found = matches(profiles, marks, pages);
    const std::string wanted = sender_marks::normalised(name);
    std::optional<size_t> target;
    for (const auto& f : found)
        if (sender_marks::normalised(profiles[f.index].name) == wanted) {
            target = f.index;
            break;
        }
    if (!target && !found.empty()) target = found.front().index; // a corrected name
    SenderProfileRow p = target ? profiles[*target] : SenderProfileRow{};

    p.name = name;
    p.documentType = type;
    p.confirmed += 1;
    for (const auto& [key, _] : schema.fieldsToExtract.items()) {
        const bool isDate = dateField(key), isAmount = !isDate && amountField(key);
        if (key != party && (isDate || isAmount)) {
            const std::string value = text(confirmed.value(key, Json()));
            Json taught = value.empty() ? Json()
                          : isDate      ? sender_layout::learnDate(pages, value)
                                        : sender_layout::learnAmount(pages, value);
            Json& f = p.fields[key];
            if (!f.is_object()) f = Json{{"constant", false}};
            f["layout"] = sender_layout::merge(f.value("layout", Json()), taught);
            continue;
        }
        if (key == party || perDocument(key)) continue;
        const Json value = confirmed.value(key, Json());
        auto it = p.fields.find(key);
        if (it == p.fields.end() || !it->is_object()) {
            p.fields[key] = Json{{"value", value}, {"constant", true}, {"seen", 1}};
        } else if (sameValue((*it)["value"], value)) {
            (*it)["seen"] = it->value("seen", 0) + 1;
        } else if (contains(learnedBefore, key)) {
            // The profile gave a wrong value and the user put it right.
            *it = Json{{"value", value}, {"constant", true}, {"seen", 1}};
        } else {
            // Two confirmed values: this field is not the sender's.
            *it = Json{{"value", value}, {"constant", false}, {"seen", it->value("seen", 0) + 1}};
        }
    }
    auto known = marksOf(p.marks);
    for (const auto& m : marks)
        if (std::find(known.begin(), known.end(), m) == known.end()) known.push_back(m);
    if (known.size() > kMaxMarks) known.erase(known.begin(), known.end() - kMaxMarks);
    p.marks = marksJson(known);
    const int64_t id = _store.saveSenderProfile(p);
    if (docId > 0) _store.noteSenderDocument(id, docId);

    // Other senders that claimed these marks lose them: the user said whose they are.
    for (const auto& f : found) {
        SenderProfileRow other = profiles[f.index];
        if (other.id == id) continue;
        std::vector<SenderMark> kept;
        for (const auto& m : marksOf(other.marks))
            if (!sender_marks::agrees(m, marks, pages)) kept.push_back(m);
        if (kept.empty()) {
            _store.deleteSenderProfile(other.id);
        } else {
            other.marks = marksJson(kept);
            _store.saveSenderProfile(other);
        }
    }
    return id;
}

Json SenderLearning::listing() {
    auto profiles = _store.senderProfiles();
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const SenderProfileRow& a, const SenderProfileRow& b) { return a.lastUsed > b.lastUsed; });
    Json list = Json::array();
    for (const auto& p : profiles) {
        Json fields = Json::object();
        for (const auto& [key, f] : p.fields.items())
            if (f.is_object() && f.value("constant", false)) fields[key] = f.value("value", Json());
        Json j = Json::object();
        j["id"] = p.id;
        j["name"] = p.name;
        j["document_type"] = p.documentType;
        j["documents"] = p.documents;
        j["confirmed"] = p.confirmed;
        j["last_used"] = p.lastUsed;
        j["created_at"] = p.createdAt;
        j["fields"] = fields;
        j["marks"] = p.marks;
        list.push_back(j);
    }
    return Json{{"senders", list}};
}
